// The native side installs `window.__quillbox` before the page's scripts run. Outside the app
// (tests, a plain browser) calls fail with a clear text instead of hanging.
interface NativeBridge {
  invoke(command: string, args: unknown): Promise<unknown>;
}

declare global {
  interface Window {
    __quillbox?: NativeBridge;
  }
}

export function invoke<T>(command: string, args: Record<string, unknown>): Promise<T> {
  const bridge = window.__quillbox;
  if (!bridge) return Promise.reject("bridge_unavailable");
  return bridge.invoke(command, args) as Promise<T>;
}

// A per-call channel: the page creates one for a call (the progress of a run) and passes it as
// an argument; every message the back end sends on it reaches `onmessage`, in order.
export class Channel<T> {
  onmessage: (message: T) => void = () => {};
}

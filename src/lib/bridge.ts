// The page's side of the native bridge. A call goes out as a DOM event that the shell's
// isolated script hands to the native side; answers, channel messages and global events come
// back in order through `window.__quillbox.receive`.
//
//   invoke("config_exists")                        resolves with the command's result, or
//                                                  rejects with its error value (text or object)
//   new Channel<RuntimeEvent>() + invoke(..., { onEvent: channel })
//                                                  channel.onmessage sees every message before
//                                                  the call settles
//   listen("query-invalidation", (e) => e.payload) resolves with an unlisten function
//
// A failure of the bridge itself (no native side, an unreadable answer) rejects with an Error.
//
// `window.__quillbox` is the bridge that `invoke` goes through; tests and page flows outside the
// app install a stand-in there with just `invoke`. A stand-in present when this module loads is
// given `receive`, through which it delivers global events in the shell's record form.

interface NativeRecord {
  head: string;
  body: string;
}

type RecordHead =
  | { kind: "reply"; id: number; ok: boolean }
  | { kind: "channel"; id: number }
  | { kind: "event"; event: string };

export interface BridgeEvent<T> {
  event: string;
  payload: T;
}

interface PendingCall {
  resolve(value: unknown): void;
  reject(reason: unknown): void;
  channels: number[];
}

interface QuillboxBridge {
  invoke(command: string, args: Record<string, unknown>): Promise<unknown>;
  receive?(records: Record<string, NativeRecord>): void;
  // Where a stand-in outside the application serves local files (the shell uses its asset scheme).
  assetOrigin?: string;
  // For scripts run by WebDriver, which cannot import modules.
  Channel?: new (onmessage?: (message: unknown) => void) => { toJSON(): string };
}

declare global {
  interface Window {
    __quillbox?: QuillboxBridge;
    __QUILLBOX_NATIVE__?: boolean;
  }
}

const CALL_EVENT = "quillbox:invoke";

const pending = new Map<number, PendingCall>();
const channels = new Map<number, (message: unknown) => void>();
const listeners = new Map<string, Set<(event: BridgeEvent<unknown>) => void>>();
let nextCallId = 1;
let nextChannelId = 1;

// A per-call channel: the page creates one for a call (the progress of a run) and passes it as
// an argument; every message the back end sends on it reaches `onmessage`, in order, before the
// call settles.
export class Channel<T> {
  readonly id = nextChannelId++;
  onmessage: (message: T) => void = () => {};

  constructor(onmessage?: (message: T) => void) {
    if (onmessage) this.onmessage = onmessage;
    channels.set(this.id, (message) => this.onmessage(message as T));
  }

  toJSON(): string {
    return `__CHANNEL__:${this.id}`;
  }
}

export function invoke<T>(command: string, args: Record<string, unknown> = {}): Promise<T> {
  const bridge = window.__quillbox;
  if (!bridge) return Promise.reject(new Error("bridge_unavailable"));
  return bridge.invoke(command, args) as Promise<T>;
}

function invokeNative(command: string, args: Record<string, unknown>): Promise<unknown> {
  const id = nextCallId++;
  const callChannels = Object.values(args)
    .filter((value): value is Channel<unknown> => value instanceof Channel)
    .map((channel) => channel.id);
  let text: string;
  try {
    text = JSON.stringify({ id, cmd: command, args });
  } catch (error) {
    return Promise.reject(error instanceof Error ? error : new Error(String(error)));
  }
  return new Promise((resolve, reject) => {
    pending.set(id, { resolve, reject, channels: callChannels });
    document.dispatchEvent(new CustomEvent(CALL_EVENT, { detail: text }));
  });
}

export function listen<T>(
  event: string,
  handler: (event: BridgeEvent<T>) => void,
): Promise<() => void> {
  let set = listeners.get(event);
  if (!set) {
    set = new Set();
    listeners.set(event, set);
  }
  const entry = handler as (event: BridgeEvent<unknown>) => void;
  set.add(entry);
  return Promise.resolve(() => {
    listeners.get(event)?.delete(entry);
  });
}

function settle(head: { id: number; ok: boolean }, body: string) {
  const call = pending.get(head.id);
  if (!call) return;
  pending.delete(head.id);
  // Messages of a call's channels all arrive before its answer.
  for (const channel of call.channels) channels.delete(channel);
  let value: unknown;
  try {
    value = JSON.parse(body);
  } catch {
    call.reject(new Error("bridge_unreadable_answer"));
    return;
  }
  if (head.ok) call.resolve(value);
  else call.reject(value);
}

function dispatch(record: NativeRecord) {
  const head = JSON.parse(record.head) as RecordHead;
  switch (head.kind) {
    case "reply":
      settle(head, record.body);
      break;
    case "channel": {
      const onmessage = channels.get(head.id);
      if (onmessage) onmessage(JSON.parse(record.body));
      break;
    }
    case "event": {
      const set = listeners.get(head.event);
      if (!set) break;
      const payload: unknown = JSON.parse(record.body);
      for (const handler of [...set]) handler({ event: head.event, payload });
      break;
    }
  }
}

// Exported for stand-in bridges, which deliver global events in the shell's record form.
export function receive(records: Record<string, NativeRecord>) {
  for (let i = 0; String(i) in records; i++) {
    try {
      dispatch(records[String(i)]);
    } catch (error) {
      // One bad record or a throwing listener must not cost the records after it.
      console.error("bridge: a native record could not be handled", error);
    }
  }
}

// The shell announces itself before the page's scripts run; elsewhere nothing is installed and
// calls fail with "bridge_unavailable".
if (window.__QUILLBOX_NATIVE__ === true) {
  window.__quillbox = { invoke: invokeNative, receive, Channel };
} else if (window.__quillbox && !window.__quillbox.receive) {
  // A stand-in installed before the page's scripts delivers global events as the shell does.
  window.__quillbox.receive = receive;
}

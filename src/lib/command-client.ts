// The page's way of calling commands: the generated functions of ./bindings answer a tagged
// Result; `unwrapResult` turns an error result into a thrown `CommandFailure`, so a failed command
// is a rejected promise (and a failed query in the query cache).
//
// The two run commands are not unwrapped: the run flows keep their error value (the `CommandError`
// of ./bindings, `code` + `message`) and branch on its code.
import type { Result, RuntimeEvent } from "./bindings";
import { Channel, listen, type BridgeEvent } from "./bridge";
import { errorWords } from "./error-words";
import { reportError } from "./errors";

export class CommandFailure extends Error {
  override readonly name = "CommandFailure";

  constructor(value: unknown) {
    // The message is shown on screen; the value itself stays the cause.
    super(errorWords(value), { cause: value });
  }
}

export function unwrapResult<T, E>(result: Result<T, E>): T {
  if (result.status === "ok") return result.data;
  throw new CommandFailure(result.error);
}

// The page's two global events and their payloads.
export type GlobalEvents = {
  "query-invalidation": import("./bindings").QueryInvalidation;
  "updater-status-changed": import("./bindings").UpdaterStatus;
};

// Listens to a global event until the returned function is called. The bridge answers its
// unlisten function asynchronously; stopping before that has arrived still stops the listener.
export function listenGlobal<K extends keyof GlobalEvents>(
  event: K,
  handler: (payload: GlobalEvents[K]) => void,
): () => void {
  let stopped = false;
  const registration = listen<GlobalEvents[K]>(event, (e: BridgeEvent<GlobalEvents[K]>) => {
    if (!stopped) handler(e.payload);
  });
  return () => {
    stopped = true;
    registration
      .then((unlisten) => unlisten())
      .catch((error: unknown) => reportError(`cannot stop listening to ${event}`, error));
  };
}

// The channel of one run, passed as `onEvent` to `executeSync` or `executeRefresh`: every event the
// back end sends on it reaches `onEvent`, one at a time and in the order sent, before the call
// settles.
export type RunEventChannel = Channel<RuntimeEvent>;

export function createRunChannel(onEvent: (event: RuntimeEvent) => void): RunEventChannel {
  return new Channel<RuntimeEvent>(onEvent);
}

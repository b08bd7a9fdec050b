// The updater store mirrors the back end's updater state machine: the last status the page has
// seen, kept current by "updater-status-changed". The four actions are passed on without waiting;
// every outcome, failures included, comes back as a new status.
import { createContext, createSignal, onCleanup, onMount, useContext, type JSX } from "solid-js";
import { commands, type UpdaterStatus } from "../lib/bindings";
import { listenGlobal } from "../lib/command-client";
import { reportError } from "../lib/errors";

export interface UpdaterStore {
  status(): UpdaterStatus;
  hasUpdate(): boolean;
  checkForUpdate(): void;
  downloadUpdate(): void;
  installAndRestart(): void;
  dismissUpdate(): void;
}

// Both the event and the first read may fail or race; the last status to arrive wins.
export function createUpdaterStore(): UpdaterStore & { hydrate(): void } {
  const [status, setStatus] = createSignal<UpdaterStatus>({ status: "idle" });
  const stop = listenGlobal("updater-status-changed", (payload) => setStatus(payload));
  onCleanup(stop);

  const fire = (call: () => Promise<unknown>) => {
    // The back end reports a failed update step as the error status; a call the bridge could not
    // make reaches no status.
    call().catch((error: unknown) => reportError("cannot reach the updater", error));
  };

  return {
    status,
    hasUpdate: () => {
      const s = status().status;
      return s === "update_available" || s === "ready_to_install";
    },
    checkForUpdate: () => fire(commands.checkForUpdate),
    downloadUpdate: () => fire(commands.downloadUpdate),
    installAndRestart: () => fire(commands.installAndRestart),
    dismissUpdate: () => fire(commands.dismissUpdate),
    hydrate() {
      commands
        .getUpdaterStatus()
        .then((result) => {
          if (result.status === "ok") setStatus(result.data);
        })
        // The status stays as it is until the next event.
        .catch((error: unknown) => reportError("cannot read the updater's status", error));
    },
  };
}

const UpdaterContext = createContext<UpdaterStore>();

export function UpdaterProvider(props: { children: JSX.Element }) {
  const store = createUpdaterStore();
  onMount(() => store.hydrate());
  return <UpdaterContext.Provider value={store}>{props.children}</UpdaterContext.Provider>;
}

export function useUpdater(): UpdaterStore {
  const store = useContext(UpdaterContext);
  if (!store) throw new Error("useUpdater must be used within UpdaterProvider");
  return store;
}

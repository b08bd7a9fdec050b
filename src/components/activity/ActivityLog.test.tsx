import { render } from "solid-js/web";
import { afterEach, describe, expect, it } from "vitest";
import type { RuntimeEvent } from "../../lib/bindings";
import { createSyncStore, LOG_LIMIT, SyncProvider, type SyncStore } from "../../state/sync";
import { ActivityLog } from "./ActivityLog";

let dispose: (() => void) | undefined;
afterEach(() => {
  dispose?.();
  document.body.textContent = "";
});

// A run store whose log counts the entries read from it.
function countingStore() {
  const store = createSyncStore(() => 0);
  const reads = { entries: 0 };
  const state = new Proxy(store.state, {
    get(target, key) {
      const value = Reflect.get(target, key);
      if (key !== "log") return value;
      return new Proxy(value as object, {
        get(log, index) {
          if (typeof index === "string" && /^\d+$/.test(index)) reads.entries++;
          return Reflect.get(log, index);
        },
      });
    },
  });
  return { store: { ...store, state } as SyncStore, reads };
}

function mount(store: SyncStore) {
  const root = document.createElement("div");
  document.body.append(root);
  dispose = render(
    () => (
      <SyncProvider store={store}>
        <ActivityLog />
      </SyncProvider>
    ),
    root,
  );
  return () =>
    [...root.querySelectorAll("[data-testid=log-row]")].map((row) =>
      [...row.querySelectorAll("span")]
        .map((span) => span.textContent)
        .filter((text) => text && text.length > 1)
        .join(" | "),
    );
}

const written = (n: number): RuntimeEvent => ({
  kind: "indexStatus",
  status: "written",
  detail: `Index written (${n} objects)`,
});

// Hundreds of rows drawn one by one take the simulated document seconds on a busy machine.
describe("ActivityLog", { timeout: 30_000 }, () => {
  it("shows the log open before the run and follows it, progress in one row", () => {
    const { store } = countingStore();
    const shown = mount(store);
    store.startSync();
    store.handleEvent({ kind: "phaseChanged", phase: "scanning" });
    for (let i = 1; i <= 50; i++)
      store.handleEvent({ kind: "scanProgress", current: i, total: 50 });
    store.handleEvent({ kind: "loginStatus", status: "loggingIn" });
    store.handleEvent(written(50));
    expect(shown()).toEqual([
      "scan | Fetching library details | 50 / 50",
      "auth | Signing in…",
      "index | Index written (50 objects)",
    ]);
    // At the log's limit a row stands for another event, and keeps nothing of the one before.
    store.handleEvent({ kind: "phaseChanged", phase: "downloading" });
    while (store.state.log.length < LOG_LIMIT - 1) store.handleEvent(written(50));
    store.handleEvent({ kind: "syncProgress", completed: 1, failed: 0, total: 4 });
    expect(shown().at(-1)).toBe("download | Downloading files | 1 / 4");
    store.handleEvent(written(51));
    expect(shown().at(-1)).toBe("index | Index written (51 objects)");
    // Two phase changes are not shown.
    expect(shown()).toHaveLength(LOG_LIMIT - 2);
    // A new run starts from nothing.
    store.startSync();
    store.handleEvent(written(1));
    expect(shown()).toEqual(["index | Index written (1 objects)"]);
  });

  it("reads only the newest entry of the run store's log per event", () => {
    const { store, reads } = countingStore();
    mount(store);
    store.startSync();
    // Events that are not collapsed, so the log grows with each.
    for (let i = 0; i < 300; i++) store.handleEvent(written(i));
    expect(reads.entries).toBeLessThan(3 * 300);
  });
});

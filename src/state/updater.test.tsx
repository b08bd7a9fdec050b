import { render } from "solid-js/web";
import { afterEach, describe, expect, it } from "vitest";
import { installStandInBridge, reject } from "../testing/stand-in-bridge";
import { UpdaterProvider, useUpdater, type UpdaterStore } from "./updater";

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

let dispose: (() => void) | undefined;

// Mounts the provider under a stand-in bridge and hands out the store it provides.
async function mountUpdater(answers: Record<string, unknown>) {
  const bridge = installStandInBridge(answers);
  let store!: UpdaterStore;
  const Probe = () => {
    store = useUpdater();
    return null;
  };
  dispose = render(
    () => (
      <UpdaterProvider>
        <Probe />
      </UpdaterProvider>
    ),
    document.body,
  );
  await settle();
  return { bridge, store };
}

afterEach(() => {
  dispose?.();
  delete window.__quillbox;
});

const downloading = { status: "downloading", version: "1.2.0", progress: 42.5 } as const;

describe("updater store", () => {
  it("stays idle when the first read fails and no event came", async () => {
    const { store } = await mountUpdater({ get_updater_status: reject("updater not ready") });
    expect(store.status()).toEqual({ status: "idle" });
    expect(store.hasUpdate()).toBe(false);
  });

  it("takes the back end's status at mount, then follows the events as they are", async () => {
    const { store, bridge } = await mountUpdater({
      get_updater_status: { status: "update_available", version: "1.2.0", notes: null },
    });
    expect(store.hasUpdate()).toBe(true);
    bridge.emit("updater-status-changed", downloading);
    expect(store.status()).toEqual(downloading);
    expect(store.hasUpdate()).toBe(false);
    bridge.emit("updater-status-changed", { status: "ready_to_install", version: "1.2.0" });
    expect(store.hasUpdate()).toBe(true);
  });

  it("lets the last status to arrive win, whether event or first read", async () => {
    let answer!: (value: unknown) => void;
    const pending = new Promise((resolve) => (answer = resolve));
    const { store, bridge } = await mountUpdater({ get_updater_status: () => pending });
    bridge.emit("updater-status-changed", { status: "checking" });
    answer({ status: "idle" });
    await settle();
    expect(store.status()).toEqual({ status: "idle" });
  });

  it("passes each action on without waiting, twice when asked twice", async () => {
    const { store, bridge } = await mountUpdater({
      get_updater_status: { status: "idle" },
      check_for_update: null,
      download_update: reject("no update"),
      install_and_restart: new Promise(() => {}),
      dismiss_update: null,
    });
    store.checkForUpdate();
    store.downloadUpdate();
    store.installAndRestart();
    store.dismissUpdate();
    store.dismissUpdate();
    await settle();
    expect(bridge.calls.map((c) => c.command)).toEqual([
      "get_updater_status",
      "check_for_update",
      "download_update",
      "install_and_restart",
      "dismiss_update",
      "dismiss_update",
    ]);
    expect(store.status()).toEqual({ status: "idle" });
  });

  it("stops listening when the provider is disposed", async () => {
    const { store, bridge } = await mountUpdater({ get_updater_status: { status: "idle" } });
    dispose?.();
    dispose = undefined;
    await settle();
    bridge.emit("updater-status-changed", { status: "checking" });
    expect(store.status()).toEqual({ status: "idle" });
  });

  it("refuses to be used outside its provider", () => {
    expect(() => useUpdater()).toThrow("useUpdater must be used within UpdaterProvider");
  });
});

import { createRoot } from "solid-js";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { AppConfig, JsonValue } from "../lib/bindings";
import { installStandInBridge, reject } from "../testing/stand-in-bridge";
import { createConfigStore, loadConfig, UNPARSABLE_CONFIG } from "./config";

const base: AppConfig = {
  version: 1,
  credentials: null,
  syncDir: "/home/u/quillbox",
  concurrency: 6,
  retries: 3,
  requestTimeoutMs: 25000,
  archiveJitterMs: 0,
  telemetryConsent: "granted",
  clearCacheOnExit: false,
};
const withCredentials = (credentials: JsonValue) => ({ ...base, credentials });

afterEach(() => {
  delete window.__quillbox;
  vi.restoreAllMocks();
});

describe("loading the configuration", () => {
  it.each([
    { name: "no file", answers: { config_exists: false }, state: { status: "needs-setup" } },
    {
      name: "a file the back end cannot parse",
      answers: { config_exists: true, read_app_config: null },
      state: { status: "error", error: UNPARSABLE_CONFIG },
    },
    {
      name: "no home folder",
      answers: { config_exists: reject("cannot_determine_home_dir") },
      state: { status: "error", error: "cannot_determine_home_dir" },
    },
    {
      name: "a failing read",
      answers: { config_exists: true, read_app_config: reject("permission denied") },
      state: { status: "error", error: "permission denied" },
    },
    {
      name: "a plain file",
      answers: { config_exists: true, read_app_config: base },
      state: { status: "loaded", config: base },
    },
  ])("$name", async ({ answers, state }) => {
    const bridge = installStandInBridge(answers);
    expect(await loadConfig()).toEqual(state);
    if (!answers.config_exists) {
      expect(bridge.calls.map((c) => c.command)).not.toContain("read_app_config");
    }
  });
});

describe("moving credentials out of the file", () => {
  it.each([
    {
      name: "an e-mail and a password are stored, then the file is cleared",
      credentials: { email: "a@b.c", password: "pw" },
      stored: { email: "a@b.c", password: "pw" },
      rewritten: true,
    },
    {
      name: "an e-mail without a password is not stored, the file is still cleared",
      credentials: { email: "a@b.c" },
      stored: null,
      rewritten: true,
    },
    {
      name: "a list is not a pair",
      credentials: ["a@b.c", "pw"],
      stored: null,
      rewritten: true,
    },
    { name: "false stays", credentials: false, stored: null, rewritten: false },
    { name: "the empty text stays", credentials: "", stored: null, rewritten: false },
  ])("$name", async ({ credentials, stored, rewritten }) => {
    vi.spyOn(console, "log").mockImplementation(() => {});
    const bridge = installStandInBridge({
      config_exists: true,
      read_app_config: withCredentials(credentials),
      store_credentials: null,
      write_app_config: null,
    });
    const state = await loadConfig();
    const storeCall = bridge.calls.find((c) => c.command === "store_credentials");
    expect(storeCall?.args.credentials ?? null).toEqual(stored);
    const write = bridge.calls.find((c) => c.command === "write_app_config");
    if (rewritten) {
      expect(write?.args.config).toEqual(base);
      expect(state).toEqual({ status: "loaded", config: base });
      // Stored before the file loses them.
      const order = bridge.calls.map((c) => c.command);
      if (stored)
        expect(order.indexOf("store_credentials")).toBeLessThan(order.indexOf("write_app_config"));
    } else {
      expect(write).toBeUndefined();
      expect(state).toEqual({ status: "loaded", config: withCredentials(credentials) });
    }
  });

  it.each([
    { name: "the credential store", answers: { store_credentials: reject("keyring locked") } },
    {
      name: "the rewrite",
      answers: { store_credentials: null, write_app_config: reject("read-only file system") },
    },
  ])("a failure of $name keeps the file and the credentials as read", async ({ answers }) => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const pair = { email: "a@b.c", password: "pw" };
    const bridge = installStandInBridge({
      config_exists: true,
      read_app_config: withCredentials(pair),
      ...answers,
    });
    expect(await loadConfig()).toEqual({ status: "loaded", config: withCredentials(pair) });
    expect(warn).toHaveBeenCalledWith(
      "Credential migration to keychain failed:",
      expect.anything(),
    );
    if ("store_credentials" in answers && !("write_app_config" in answers)) {
      expect(bridge.calls.map((c) => c.command)).not.toContain("write_app_config");
    }
  });
});

describe("saving the configuration", () => {
  const loaded = async (answers: Record<string, unknown>) => {
    const bridge = installStandInBridge({ config_exists: true, read_app_config: base, ...answers });
    const store = createRoot(() => createConfigStore());
    await store.load();
    return { bridge, store };
  };

  it("applies two quick changes one after another, so neither is lost", async () => {
    const written: AppConfig[] = [];
    let release!: () => void;
    const first = new Promise<null>((resolve) => (release = () => resolve(null)));
    const { store } = await loaded({
      write_app_config: ({ args }: { args: { config: AppConfig } }) => {
        written.push(args.config);
        return written.length === 1 ? first : null;
      },
    });
    const a = store.updateConfig((c) => ({ ...c, clearCacheOnExit: true }));
    const b = store.updateConfig((c) => ({ ...c, telemetryConsent: "denied" }));
    release();
    await Promise.all([a, b]);
    expect(written).toHaveLength(2);
    expect(written[1]).toMatchObject({ clearCacheOnExit: true, telemetryConsent: "denied" });
    expect(store.config()).toEqual(written[1]);
  });

  it("keeps the previous configuration when a write fails, and the next save still runs", async () => {
    let fail = true;
    const { store } = await loaded({
      write_app_config: () => (fail ? { __reject: "disk full" } : null),
    });
    await expect(store.updateConfig({ ...base, syncDir: "/elsewhere" })).rejects.toThrow(
      "disk full",
    );
    expect(store.config()).toEqual(base);
    expect(store.syncDir()).toBe("/home/u/quillbox");
    fail = false;
    await store.updateConfig((c) => ({ ...c, retries: 5 }));
    expect(store.config()?.retries).toBe(5);
  });

  it("answers no configuration and an empty sync folder before one is loaded", () => {
    installStandInBridge({});
    const store = createRoot(() => createConfigStore());
    expect(store.config()).toBeNull();
    expect(store.syncDir()).toBe("");
  });
});

import { createRoot } from "solid-js";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { AppConfig, RuntimeEvent } from "../lib/bindings";
import type { Channel } from "../lib/bridge";
import { createAuthStore, type AuthStore } from "../state/auth";
import { createSyncStore } from "../state/sync";
import { installStandInBridge, type StandInBridge } from "../testing/stand-in-bridge";
import { createRunFlows, INVALID_CREDENTIALS, type RunFlows } from "./run-flows";

const config: AppConfig = {
  version: 1,
  credentials: null,
  syncDir: "/lib",
  concurrency: 4,
  retries: 2,
  requestTimeoutMs: 9000,
  archiveJitterMs: 5,
  telemetryConsent: "granted",
  clearCacheOnExit: false,
};

const settle = async () => {
  for (let i = 0; i < 6; i++) await new Promise((resolve) => setTimeout(resolve, 0));
};

interface PendingRun {
  send(event: RuntimeEvent): void;
  answer(value: unknown): void;
  fail(value: unknown): void;
}

// Each run command call stays open until the test answers it.
function setup(answers: Record<string, unknown> = {}) {
  const runs: PendingRun[] = [];
  const runCall = ({ args }: { args: Record<string, unknown> }) =>
    new Promise((resolve, reject) => {
      const channel = args.onEvent as Channel<RuntimeEvent>;
      runs.push({ send: (e) => channel.onmessage(e), answer: resolve, fail: reject });
    });
  const bridge: StandInBridge = installStandInBridge({
    "plugin:analytics|track_event": null,
    "plugin:crash-report|envelope": null,
    has_credentials: true,
    execute_sync: runCall,
    execute_refresh: runCall,
    cancel_run: true,
    delete_credentials: null,
    store_credentials: null,
    validate_credentials: true,
    read_last_sync: null,
    read_last_refresh: null,
    ...answers,
  });
  return createRoot(() => {
    const auth = createAuthStore();
    const sync = createSyncStore();
    const flows = createRunFlows({ config: () => config, auth, sync, rootReady: () => true });
    return { bridge, auth, sync, flows, runs };
  });
}

const commands = (bridge: StandInBridge, name: string) =>
  bridge.calls.filter((c) => c.command === name);

const resumeLogin = async (auth: AuthStore, flows: RunFlows, remember = true) => {
  expect(auth.isLoginOpen()).toBe(true);
  await flows.handleLogin("a@b.c", "pw", remember);
  await settle();
};

afterEach(() => {
  delete window.__quillbox;
  vi.restoreAllMocks();
});

describe("sync flow", () => {
  it("asks for a sign-in when nothing is stored, leaves the run idle, and resumes the same scope", async () => {
    const { bridge, auth, sync, flows, runs } = setup({ has_credentials: false });
    flows.handleSyncObjects(["o1", "o2"]);
    await settle();
    expect(auth.state()).toMatchObject({ status: "needs-login", reason: "missing" });
    expect(sync.isActive()).toBe(false);
    expect(commands(bridge, "execute_sync")).toHaveLength(0);

    bridge.answers.has_credentials = true;
    await resumeLogin(auth, flows);
    expect(commands(bridge, "store_credentials")[0]?.args).toEqual({
      credentials: { email: "a@b.c", password: "pw" },
    });
    expect(auth.state()).toEqual({ status: "authenticated" });
    expect(sync.isActive()).toBe(true);
    expect(commands(bridge, "execute_sync")[0]?.args).toMatchObject({
      syncDir: "/lib",
      request: {
        concurrency: 4,
        retries: 2,
        requestTimeoutMs: 9000,
        archiveJitterMs: 5,
        objectIds: ["o1", "o2"],
      },
    });
    runs[0]!.send({ kind: "syncComplete", failedCount: 2, totalDownloaded: 3, durationMs: 1 });
    runs[0]!.answer({ runId: "r", completed: 3, failed: 2, totalSelected: 5, durationMs: 1 });
    await settle();
    expect(flows.lastSyncResult()).toEqual({ ok: false, failedCount: 2 });
    expect(sync.isActive()).toBe(false);
  });

  it.each([
    { code: "authFailed", message: INVALID_CREDENTIALS, deleted: true },
    { code: "authFailed", message: "Login failed: sign-in page changed", deleted: false },
    { code: "authFailed", message: "Login failed: HTTP 503", deleted: false },
    { code: "credentialsMissing", message: "No stored credentials", deleted: false },
  ])("$code with “$message” asks again; deletes the password: $deleted", async (failure) => {
    const { bridge, auth, sync, flows, runs } = setup();
    flows.handleSyncObjects(["o1"]);
    await settle();
    runs[0]!.fail(failure);
    await settle();
    expect(sync.isActive()).toBe(false);
    expect(sync.state.phase).toBe("idle");
    expect(commands(bridge, "delete_credentials")).toHaveLength(failure.deleted ? 1 : 0);
    expect(auth.state()).toMatchObject({ status: "needs-login", reason: "failed" });
    await resumeLogin(auth, flows);
    expect(commands(bridge, "execute_sync")[1]?.args).toMatchObject({
      request: { objectIds: ["o1"] },
    });
  });

  it.each([
    { failure: { code: "cancelled", message: "Cancelled" }, reported: false },
    { failure: { code: "pipelineError", message: "disk full" }, reported: true },
    { failure: new Error("bridge_unavailable"), reported: true },
  ])("a run ending with $failure resets quietly or reports it", async ({ failure, reported }) => {
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    const { auth, sync, flows, runs } = setup();
    flows.handleSync();
    await settle();
    runs[0]!.fail(failure);
    await settle();
    expect(sync.state.phase).toBe("idle");
    expect(flows.lastSyncResult()).toBeNull();
    expect(auth.isLoginOpen()).toBe(false);
    if (reported) expect(error).toHaveBeenCalledWith("Pipeline error:", failure);
    else expect(error).not.toHaveBeenCalled();
  });

  it.each([
    [
      { code: "cancelled", message: "Cancelled" },
      "warning",
      "Sync cancelled: 96 of 228 downloaded",
    ],
    [
      { code: "pipelineError", message: "listing: HTTP 502 Bad Gateway" },
      "error",
      "Sync failed: listing: HTTP 502 Bad Gateway",
    ],
  ])(
    "a run ending with %o says so until the next run, and keeps its log",
    async (failure, tone, text) => {
      vi.spyOn(console, "error").mockImplementation(() => {});
      const { sync, flows, runs } = setup();
      flows.handleSync();
      await settle();
      runs[0]!.send({ kind: "phaseChanged", phase: "downloading" });
      runs[0]!.send({ kind: "syncProgress", completed: 96, failed: 0, total: 228 });
      runs[0]!.fail(failure);
      await settle();
      expect(flows.lastOutcome()).toEqual({ tone, text });
      expect(sync.isActive()).toBe(false);
      expect(sync.state.log).toHaveLength(2);
      flows.handleSync();
      await settle();
      expect(flows.lastOutcome()).toBeNull();
      expect(sync.state.log).toEqual([]);
    },
  );

  it("names why files failed once the sync has answered", async () => {
    const causes = [{ cause: "connection closed early", count: 2 }];
    const { flows, runs } = setup({
      read_last_sync: {
        status: "completed",
        completed: 1,
        failed: 2,
        totalSelected: 3,
        generatedAt: "T",
        causes,
      },
    });
    flows.handleSync();
    await settle();
    runs[0]!.answer({ runId: "r", completed: 1, failed: 2, totalSelected: 3, durationMs: 1 });
    await settle();
    expect(flows.lastOutcome()).toEqual({
      tone: "error",
      text: "2 files failed: connection closed early ×2",
    });
  });

  it("after a restart reads the last sync's outcome from its report, unless a run started", async () => {
    const report = {
      status: "running",
      completed: 4,
      failed: 0,
      totalSelected: 9,
      generatedAt: "T",
      causes: [],
    };
    const { flows } = setup({ read_last_sync: report });
    await flows.loadLastOutcome("/lib");
    expect(flows.lastOutcome()?.text).toBe("Sync stopped before its end: 4 of 9 downloaded");
    const late = setup({ read_last_sync: report });
    const loading = late.flows.loadLastOutcome("/lib");
    late.flows.handleSync();
    await loading;
    await settle();
    expect(late.flows.lastOutcome()).toBeNull();
  });

  it("after a restart tells the outcome of whichever run ended last, even if one cannot be read", async () => {
    const sync = {
      status: "cancelled",
      completed: 1,
      failed: 0,
      totalSelected: 4,
      generatedAt: "2026-12-17T10:00:00.000Z",
      causes: [],
    };
    const refresh = {
      status: "failed",
      error: { code: "pipelineError", message: "disk says no" },
      generatedAt: "2026-12-17T10:00:00.500Z",
    };
    const both = setup({ read_last_sync: sync, read_last_refresh: refresh });
    await both.flows.loadLastOutcome("/lib");
    expect(both.flows.lastOutcome()?.text).toBe("Refresh failed: disk says no");

    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    const broken = setup({ read_last_sync: sync, read_last_refresh: new Error("bridge down") });
    await broken.flows.loadLastOutcome("/lib");
    expect(broken.flows.lastOutcome()?.text).toBe("Sync cancelled: 1 of 4 downloaded");
    expect(error).toHaveBeenCalledWith("Reading the last refresh failed:", expect.anything());
  });

  it("starts nothing for an empty scope or while the folder is not ready", async () => {
    const bridge = installStandInBridge({ has_credentials: true });
    const flows = createRoot(() =>
      createRunFlows({
        config: () => config,
        auth: createAuthStore(),
        sync: createSyncStore(),
        rootReady: () => false,
      }),
    );
    flows.handleSync();
    await flows.handleRefreshIndex();
    const ready = setup();
    ready.flows.handleSyncObjects([]);
    await settle();
    expect(bridge.calls).toEqual([]);
    expect(ready.bridge.calls).toEqual([]);
  });
});

describe("cancel", () => {
  it("keeps a cancel pressed before the first event and sends it with the run id", async () => {
    const { bridge, flows, runs } = setup();
    flows.handleCancel(); // no run at all: nothing
    expect(flows.cancelling()).toBe(false);
    flows.handleSync();
    await settle();
    flows.handleCancel();
    expect(flows.cancelling()).toBe(true);
    expect(commands(bridge, "cancel_run")).toHaveLength(0);
    runs[0]!.send({ kind: "runStarted", runId: "sync-7" });
    expect(commands(bridge, "cancel_run")[0]?.args).toEqual({ syncDir: "/lib", runId: "sync-7" });
    expect(commands(bridge, "plugin:analytics|track_event").map((c) => c.args.event)).toEqual([
      "sync_started",
      "sync_cancelled",
    ]);
    runs[0]!.fail({ code: "cancelled", message: "Cancelled" });
    await settle();
    expect(flows.cancelling()).toBe(false);
    expect(flows.activeRunId()).toBeNull();
  });

  it("cancels a refresh by the id of its first event", async () => {
    const { bridge, flows, runs } = setup();
    void flows.handleRefreshIndex();
    await settle();
    runs[0]!.send({ kind: "runStarted", runId: "refresh-1" });
    expect(flows.activeRunId()).toBe("refresh-1");
    flows.handleCancel();
    expect(commands(bridge, "cancel_run")[0]?.args).toEqual({
      syncDir: "/lib",
      runId: "refresh-1",
    });
  });
});

describe("sign-in", () => {
  it("without a credential store explains why and still runs with the password kept for this run", async () => {
    const { bridge, auth, flows, runs } = setup({
      has_credentials: { __reject: "keyring_error: credential store unavailable: no bus" },
    });
    void flows.handleRefreshIndex();
    await settle();
    expect(auth.state()).toMatchObject({
      status: "needs-login",
      reason: "store-unavailable",
      detail: "credential store unavailable: no bus",
    });
    // the back end holds the pair in memory while its store is out of reach
    bridge.answers.has_credentials = true;
    await resumeLogin(auth, flows, false);
    expect(commands(bridge, "execute_refresh")).toHaveLength(1);
    runs[0]!.answer({ runId: "r", totalObjects: 3, totalDownloadables: 4 });
    await settle();
    expect(commands(bridge, "delete_credentials")).toHaveLength(1);
  });

  it("rejects with the service's text and keeps the request pending", async () => {
    const { bridge, auth, flows } = setup({
      has_credentials: false,
      validate_credentials: { __reject: INVALID_CREDENTIALS },
    });
    flows.handleSync();
    await settle();
    await expect(flows.handleLogin("a@b.c", "bad", true)).rejects.toThrow(INVALID_CREDENTIALS);
    expect(auth.isLoginOpen()).toBe(true);
    expect(commands(bridge, "store_credentials")).toHaveLength(0);
    expect(commands(bridge, "validate_credentials")[0]?.args).toEqual({
      request: { email: "a@b.c", password: "bad", requestTimeoutMs: 9000 },
    });
  });

  it("without “Remember me” stores the pair for the resumed run only", async () => {
    const { bridge, auth, flows, runs } = setup({ has_credentials: false });
    void flows.handleRefreshIndex();
    await settle();
    bridge.answers.has_credentials = true;
    await resumeLogin(auth, flows, false);
    expect(commands(bridge, "store_credentials")).toHaveLength(1);
    expect(commands(bridge, "execute_refresh")).toHaveLength(1);
    expect(commands(bridge, "delete_credentials")).toHaveLength(0);
    runs[0]!.answer({ runId: "r", totalObjects: 3, totalDownloadables: 4 });
    await settle();
    expect(commands(bridge, "delete_credentials")).toHaveLength(1);
    // A later run keeps what a remembered sign-in stores.
    flows.handleSync();
    await settle();
    runs[1]!.answer({ runId: "s", completed: 0, failed: 0, totalSelected: 0, durationMs: 0 });
    await settle();
    expect(commands(bridge, "delete_credentials")).toHaveLength(1);
  });
});

import { describe, expect, it } from "vitest";
import type { LastRefreshOutcome, LastSyncOutcome } from "../lib/bindings";
import {
  cancelledRun,
  failedFiles,
  failedRun,
  outcomeOfLastRefresh,
  outcomeOfLastRuns,
  outcomeOfLastSync,
} from "./run-outcome";

const last = (overrides: Partial<LastSyncOutcome>): LastSyncOutcome => ({
  status: "completed",
  completed: 0,
  failed: 0,
  totalSelected: 0,
  generatedAt: "2026-12-17T10:00:00.000Z",
  causes: [],
  ...overrides,
});

const refreshed = (overrides: Partial<LastRefreshOutcome>): LastRefreshOutcome => ({
  status: "completed",
  error: null,
  generatedAt: "2026-12-17T10:00:00.000Z",
  ...overrides,
});

describe("run outcomes in words", () => {
  it.each([
    [
      "a run's error value",
      { code: "pipelineError", message: "listing: HTTP 502 Bad Gateway" },
      "Sync failed: listing: HTTP 502 Bad Gateway",
    ],
    [
      "a marketplace that cannot be reached",
      {
        code: "pipelineError",
        message: "Couldn't connect to server: Failed to connect to 127.0.0.1 port 9 after 0 ms",
      },
      "Sync failed: could not reach the marketplace (Couldn't connect to server: Failed to connect to 127.0.0.1 port 9 after 0 ms)",
    ],
    [
      "a marketplace that stops answering",
      "Operation timed out after 25001 milliseconds with 0 bytes received",
      "Sync failed: the marketplace did not answer in time (Operation timed out after 25001 milliseconds with 0 bytes received)",
    ],
    ["a thrown error", new Error("bridge_unavailable"), "Sync failed: bridge_unavailable"],
    ["a text", "disk full", "Sync failed: disk full"],
    // never the object itself
    [
      "an error object",
      { Database: "no_catalog" },
      "Sync failed: the library could not be read: the sync folder has no catalog yet",
    ],
  ])("%s", (_, error, text) => {
    expect(failedRun("Sync", error)).toEqual({ tone: "error", text });
  });

  it.each([
    ["Sync", { completed: 96, total: 228 }, "Sync cancelled: 96 of 228 downloaded"],
    ["Sync", null, "Sync cancelled"],
    ["Sync", { completed: 0, total: 0 }, "Sync cancelled"],
    ["Refresh", { completed: 3, total: 9 }, "Refresh cancelled"],
  ] as const)("a cancelled %s with %o", (kind, progress, text) => {
    expect(cancelledRun(kind, progress)).toEqual({ tone: "warning", text });
  });

  it("names the most common reasons files failed for, three at most", () => {
    const causes = [
      { cause: "connection closed early", count: 100 },
      { cause: "HTTP 503 Service Unavailable", count: 6 },
      { cause: "timed out", count: 1 },
      { cause: "connection lost", count: 1 },
    ];
    expect(failedFiles(108, causes).text).toBe(
      "108 files failed: connection closed early ×100, HTTP 503 Service Unavailable ×6, timed out ×1, …",
    );
    expect(failedFiles(1, causes.slice(2, 3)).text).toBe("1 file failed: timed out ×1");
    expect(failedFiles(2, []).text).toBe("2 files failed");
  });

  it.each([
    ["no report", null, null],
    ["a sync that went well", last({ completed: 5, totalSelected: 5 }), null],
    [
      "a sync with failures",
      last({
        completed: 2,
        failed: 1,
        totalSelected: 3,
        causes: [{ cause: "timed out", count: 1 }],
      }),
      "1 file failed: timed out ×1",
    ],
    [
      "a cancelled sync",
      last({ status: "cancelled", completed: 96, totalSelected: 228 }),
      "Sync cancelled: 96 of 228 downloaded",
    ],
    [
      "a sync that never reached its end",
      last({ status: "running", completed: 96, totalSelected: 228 }),
      "Sync stopped before its end: 96 of 228 downloaded",
    ],
  ])("after a restart, %s", (_, report, text) => {
    expect(outcomeOfLastSync(report)?.text ?? null).toBe(text);
  });

  it.each([
    ["no refresh", null, null],
    ["a refresh that went well", refreshed({}), null],
    [
      "a failed refresh",
      refreshed({
        status: "failed",
        error: { code: "pipelineError", message: "library listing answered with HTTP status 503" },
      }),
      "Refresh failed: library listing answered with HTTP status 503",
    ],
    // the page asks for a sign-in for these, and tells no outcome
    [
      "a refresh that needed a sign-in",
      refreshed({ status: "failed", error: { code: "credentialsMissing", message: "x" } }),
      null,
    ],
    [
      "a refresh refused its password",
      refreshed({ status: "failed", error: { code: "authFailed", message: "Login failed: x" } }),
      null,
    ],
    ["a cancelled refresh", refreshed({ status: "cancelled" }), "Refresh cancelled"],
    [
      "a refresh that never reached its end",
      refreshed({ status: "running" }),
      "Refresh stopped before its end",
    ],
  ])("after a restart, %s", (_, last, text) => {
    expect(outcomeOfLastRefresh(last)?.text ?? null).toBe(text);
  });

  const failedSync = last({ status: "cancelled", completed: 1, totalSelected: 4 });
  const failedRefresh = refreshed({ status: "cancelled" });
  it.each([
    ["only a sync", failedSync, null, "Sync cancelled: 1 of 4 downloaded"],
    ["only a refresh", null, failedRefresh, "Refresh cancelled"],
    [
      "a refresh after the sync",
      failedSync,
      { ...failedRefresh, generatedAt: "2026-12-17T10:00:00.001Z" },
      "Refresh cancelled",
    ],
    [
      "a sync after the refresh",
      { ...failedSync, generatedAt: "2026-12-17T11:00:00.000Z" },
      failedRefresh,
      "Sync cancelled: 1 of 4 downloaded",
    ],
    // the later one tells, also when it went well
    [
      "a good refresh after a failed sync",
      failedSync,
      refreshed({ generatedAt: "2026-12-18T00:00:00.000Z" }),
      null,
    ],
  ])("after a restart with %s", (_, sync, refresh, text) => {
    expect(outcomeOfLastRuns(sync, refresh)?.text ?? null).toBe(text);
  });
});

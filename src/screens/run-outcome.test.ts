import { describe, expect, it } from "vitest";
import type { LastSyncOutcome } from "../lib/bindings";
import { cancelledRun, failedFiles, failedRun, outcomeOfLastSync } from "./run-outcome";

const last = (overrides: Partial<LastSyncOutcome>): LastSyncOutcome => ({
  status: "completed",
  completed: 0,
  failed: 0,
  totalSelected: 0,
  generatedAt: "2026-12-17T10:00:00.000Z",
  causes: [],
  ...overrides,
});

describe("run outcomes in words", () => {
  it.each([
    [
      "a run's error value",
      { code: "pipelineError", message: "listing: HTTP 502 Bad Gateway" },
      "Sync failed: listing: HTTP 502 Bad Gateway",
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
});

import { createRoot } from "solid-js";
import { describe, expect, it, vi } from "vitest";
import type { RuntimeEvent } from "../lib/bindings";
import { createSyncStore, LOG_LIMIT, type SyncStore } from "./sync";

function withStore(run: (store: SyncStore) => void) {
  createRoot((dispose) => {
    run(createSyncStore(() => 1_000));
    dispose();
  });
}

const phase = (p: string) => ({ kind: "phaseChanged", phase: p }) as RuntimeEvent;
const scan = (current: number, total: number): RuntimeEvent => ({
  kind: "scanProgress",
  current,
  total,
});
const progress = (completed: number, failed: number, total: number): RuntimeEvent => ({
  kind: "syncProgress",
  completed,
  failed,
  total,
});
const bytes = (fileName: string, done: number, total: number | null): RuntimeEvent => ({
  kind: "downloadProgress",
  fileName,
  bytesDownloaded: done,
  totalBytes: total,
});

describe("run store", () => {
  it.each<[string, RuntimeEvent[], string, number, string]>([
    ["a fresh run", [], "authenticating", 0, "Authenticating…"],
    ["the index check", [phase("checking_index")], "indexing", 0, "Refreshing index…"],
    [
      "a stale index",
      [phase("downloading"), { kind: "indexStale", localCount: 1, remoteCount: 2 }],
      "indexing",
      0,
      "Refreshing index…",
    ],
    ["an empty scan", [phase("scanning"), scan(0, 0)], "scanning", 0, "Scanning 0 / 0 objects"],
    ["a scan before its first count", [phase("scanning")], "scanning", 0, ""],
    ["a scan halfway", [phase("scanning"), scan(1, 8)], "scanning", 13, "Scanning 1 / 8 objects"],
    ["a finished scan", [phase("scanning"), scan(8, 8)], "scanning", 100, "Scanning 8 / 8 objects"],
    ["downloads before counts", [phase("downloading")], "downloading", 0, "Preparing downloads…"],
    [
      "no files to download",
      [phase("downloading"), progress(0, 0, 0)],
      "downloading",
      0,
      "0 / 0 • 0%",
    ],
    [
      "counts without bytes",
      [phase("downloading"), progress(3, 1, 10)],
      "downloading",
      40,
      "4 / 10 • 40% • 1 failed",
    ],
    [
      "one file half done of four",
      [phase("downloading"), progress(0, 0, 4), bytes("a.zip", 50, 100)],
      "downloading",
      13,
      "0 / 4 • 13%",
    ],
    [
      "a large file outweighs small ones",
      [
        phase("downloading"),
        progress(1, 0, 2),
        bytes("small.zip", 10, 10),
        bytes("large.zip", 10, 990),
      ],
      "downloading",
      2,
      "1 / 2 • 2%",
    ],
    [
      "more bytes than announced",
      [phase("downloading"), progress(0, 0, 1), bytes("a.zip", 500, 100)],
      "downloading",
      99,
      "0 / 1 • 99%",
    ],
    [
      "a file reported again counts at its latest report",
      [
        phase("downloading"),
        progress(0, 0, 4),
        bytes("a.zip", 90, 100),
        bytes("b.zip", 10, 10),
        bytes("a.zip", 50, 100),
        bytes("b.zip", 0, 10),
      ],
      "downloading",
      23,
      "0 / 4 • 23%",
    ],
    [
      "a size learnt after the first report, and one withdrawn",
      [
        phase("downloading"),
        progress(0, 0, 4),
        bytes("a.zip", 50, null),
        bytes("b.zip", 10, 10),
        bytes("a.zip", 50, 100),
        bytes("b.zip", 10, null),
      ],
      "downloading",
      13,
      "0 / 4 • 13%",
    ],
    [
      "a size still unknown",
      [phase("downloading"), progress(1, 0, 4), bytes("a.zip", 50, null)],
      "downloading",
      25,
      "1 / 4 • 25%",
    ],
    [
      "every file fully reported",
      [
        phase("downloading"),
        progress(9, 0, 10),
        ...Array.from({ length: 10 }, (_, i) => bytes(`${i}.zip`, 5, 5)),
      ],
      "downloading",
      99,
      "9 / 10 • 99%",
    ],
    [
      // only the run's own closing steps remain: the bar is full, not stuck at 99
      "every file has its result",
      [phase("downloading"), progress(8, 2, 10), bytes("a.zip", 5, 10)],
      "downloading",
      100,
      "10 / 10 • 100% • 2 failed",
    ],
    [
      "an unknown phase while downloading",
      [phase("downloading"), phase("uploading")],
      "downloading",
      0,
      "Preparing downloads…",
    ],
    [
      "the end of the run",
      [
        phase("downloading"),
        progress(10, 0, 10),
        { kind: "syncComplete", failedCount: 0, totalDownloaded: 10, durationMs: 5 },
      ],
      "complete",
      0,
      "",
    ],
  ])("%s", (_, events, expectedPhase, percent, text) => {
    withStore((store) => {
      store.startSync();
      events.forEach(store.handleEvent);
      expect(store.state.phase).toBe(expectedPhase);
      expect(store.progressPercent()).toBe(percent);
      expect(store.progressText()).toBe(text);
    });
  });

  it("logs every event but byte reports, with its time of arrival", () => {
    withStore((store) => {
      store.startSync({ objectIds: ["7"] });
      const events: RuntimeEvent[] = [
        { kind: "runStarted", runId: "sync-1" },
        { kind: "loginStatus", status: "loggingIn" },
        bytes("a.zip", 1, 2),
        { kind: "downloadSummary", completed: 1, failed: 0, total: 1, durationMs: 3 },
      ];
      events.forEach(store.handleEvent);
      expect(store.state.log).toEqual([
        { event: events[0], timestamp: 1_000 },
        { event: events[1], timestamp: 1_000 },
        { event: events[3], timestamp: 1_000 },
      ]);
      expect(store.pendingFilter()).toEqual({ objectIds: ["7"] });
    });
  });

  it("starts each run from nothing, and resets to idle", () => {
    withStore((store) => {
      expect(store.isActive()).toBe(false);
      store.startSync({ objectIds: ["1"] });
      expect(store.isActive()).toBe(true);
      [
        phase("downloading"),
        progress(1, 0, 2),
        bytes("a.zip", 5, 10),
        phase("scanning"),
        scan(1, 2),
      ].forEach(store.handleEvent);
      store.handleEvent({
        kind: "syncComplete",
        failedCount: 0,
        totalDownloaded: 1,
        durationMs: 1,
      });
      expect(store.isActive()).toBe(false);

      store.startSync();
      expect(store.state).toEqual({
        phase: "authenticating",
        scanProgress: null,
        downloadProgress: null,
        log: [],
      });
      expect(store.pendingFilter()).toBeUndefined();
      // The byte tracker was emptied too: the percentage falls back to the counters.
      store.handleEvent(phase("downloading"));
      store.handleEvent(progress(1, 0, 4));
      expect(store.progressPercent()).toBe(25);

      store.reset();
      expect(store.state.phase).toBe("idle");
      expect(store.state.log).toEqual([]);
      expect(store.isActive()).toBe(false);
    });
  });

  it.each<[string, RuntimeEvent[], RuntimeEvent[]]>([
    [
      "a scan of many objects is one entry, its latest",
      [phase("scanning"), scan(1, 3), scan(2, 3), scan(3, 3)],
      [phase("scanning"), scan(3, 3)],
    ],
    [
      "downloads are one entry across byte reports",
      [progress(1, 0, 3), bytes("a.zip", 5, 10), progress(2, 0, 3), progress(2, 1, 3)],
      [progress(2, 1, 3)],
    ],
    [
      "another kind between starts a new entry",
      [scan(1, 2), phase("downloading"), scan(2, 2), progress(1, 0, 1)],
      [scan(1, 2), phase("downloading"), scan(2, 2), progress(1, 0, 1)],
    ],
    [
      "other events repeat",
      [phase("scanning"), phase("scanning")],
      [phase("scanning"), phase("scanning")],
    ],
  ])("collapses progress in place: %s", (_name, events, logged) => {
    withStore((store) => {
      events.forEach(store.handleEvent);
      expect(store.state.log.map((entry) => entry.event)).toEqual(logged);
    });
  });

  it("keeps the log bounded through a run of 20,000 objects and any number of other events", () => {
    withStore((store) => {
      store.startSync();
      store.handleEvent({ kind: "runStarted", runId: "refresh-1" });
      store.handleEvent(phase("scanning"));
      for (let i = 1; i <= 20_000; i++) store.handleEvent(scan(i, 20_000));
      expect(store.state.log).toHaveLength(3);
      expect(store.state.log[2]!.event).toEqual(scan(20_000, 20_000));
      expect(store.progressText()).toBe("Scanning 20000 / 20000 objects");

      for (let i = 0; i < 3 * LOG_LIMIT; i++) store.handleEvent(phase("scanning"));
      store.handleEvent(phase("downloading"));
      store.handleEvent(progress(1, 0, 9));
      expect(store.state.log).toHaveLength(LOG_LIMIT);
      // The start of the run stays; the end shows the latest event.
      expect(store.state.log[0]!.event).toEqual({ kind: "runStarted", runId: "refresh-1" });
      expect(store.state.log[LOG_LIMIT - 1]!.event).toEqual(progress(1, 0, 9));
      expect(store.progressText()).toBe("1 / 9 • 11%");
    });
  });

  it("stops a failed or cancelled run without losing its log or counts", () => {
    withStore((store) => {
      store.startSync();
      [phase("downloading"), progress(96, 0, 228)].forEach(store.handleEvent);
      expect(store.finishing()).toBe(false);
      store.stop();
      expect(store.isActive()).toBe(false);
      expect(store.state.log).toHaveLength(2);
      expect(store.state.downloadProgress).toEqual({ completed: 96, failed: 0, total: 228 });
      // the next run starts from nothing
      store.startSync();
      expect(store.state.log).toEqual([]);
    });
  });

  it.each<[string, RuntimeEvent[], string]>([
    ["a fresh run", [], "Signing in"],
    ["the index check", [phase("checking_index")], "Checking index"],
    ["a download under way", [phase("downloading"), progress(3, 1, 10)], "Downloading"],
    ["every file with its result", [phase("downloading"), progress(8, 2, 10)], "Finishing"],
  ])("heads %s with its phase", (_, events, heading) => {
    withStore((store) => {
      store.startSync();
      events.forEach(store.handleEvent);
      expect(store.statusText()).toBe(heading);
    });
  });

  it("reports a kind of event it does not know and changes nothing else", () => {
    const errorLog = vi.spyOn(console, "error").mockImplementation(() => {});
    withStore((store) => {
      store.startSync();
      store.handleEvent(scan(1, 4));
      const unknown = { kind: "uploadStarted" } as unknown as RuntimeEvent;
      store.handleEvent(unknown);
      expect(store.state.phase).toBe("authenticating");
      expect(store.state.scanProgress).toEqual({ current: 1, total: 4 });
      expect(errorLog).toHaveBeenCalledWith("unexpected run event", unknown);
    });
    errorLog.mockRestore();
  });
});

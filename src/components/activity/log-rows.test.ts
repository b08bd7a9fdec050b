import { createRoot } from "solid-js";
import { describe, expect, it } from "vitest";
import type { RuntimeEvent } from "../../lib/bindings";
import { createSyncStore } from "../../state/sync";
import { LogRowBuilder, mapEvent, missingProducers } from "./log-rows";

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

// The run store's log of these events.
const logOf = (events: readonly RuntimeEvent[]) => events.map((event) => ({ event }));

describe("mapping run events to rows", () => {
  it.each<[string, RuntimeEvent, object | null]>([
    ["run start is internal", { kind: "runStarted", runId: "r" }, null],
    ["phase change is internal", { kind: "phaseChanged", phase: "scanning" }, null],
    [
      "byte progress is internal",
      { kind: "downloadProgress", fileName: "a", bytesDownloaded: 1, totalBytes: 2 },
      null,
    ],
    [
      "reading credentials is internal",
      { kind: "loginStatus", status: "readingCredentials" },
      null,
    ],
    [
      "signing in",
      { kind: "loginStatus", status: "loggingIn" },
      { category: "auth", icon: "info", message: "Signing in…" },
    ],
    [
      "index written",
      { kind: "indexStatus", status: "written", detail: "Index written (12 objects)" },
      { category: "index", icon: "check", message: "Index written (12 objects)" },
    ],
    [
      "stale index",
      { kind: "indexStale", localCount: 3, remoteCount: 5 },
      {
        category: "index",
        icon: "info",
        message: "Index outdated — refreshing (3 local, 5 remote)",
      },
    ],
    [
      "index up to date",
      { kind: "indexStale", localCount: 5, remoteCount: 5 },
      { category: "index", icon: "check", message: "Index up to date (5 in library, 5 on MMF)" },
    ],
    [
      "scan of nothing",
      scan(0, 0),
      { category: "scan", message: "Fetching library details", detail: "0 / 0", progress: 0 },
    ],
    ["scan under way", scan(1, 3), { detail: "1 / 3", progress: 33 }],
    ["downloads of nothing", progress(0, 0, 0), { category: "download", progress: 0 }],
    ["every download done still reads 99", progress(2, 1, 3), { detail: "2 / 3", progress: 99 }],
    [
      "one file",
      { kind: "downloadSummary", completed: 1, failed: 0, total: 1, durationMs: 65_000 },
      { message: "Downloaded 1 file", detail: "1:05" },
    ],
    [
      "files with failures",
      { kind: "downloadSummary", completed: 4, failed: 2, total: 6, durationMs: 0 },
      { message: "Downloaded 4 files, 2 failed" },
    ],
    [
      "one failure",
      { kind: "syncComplete", failedCount: 1, totalDownloaded: 3, durationMs: 3_600_000 },
      { category: "error", icon: "error", message: "Completed with 1 failure", detail: "1:00:00" },
    ],
    [
      "failures",
      { kind: "syncComplete", failedCount: 2, totalDownloaded: 3, durationMs: 0 },
      { message: "Completed with 2 failures" },
    ],
    [
      "a refresh's end",
      { kind: "syncComplete", failedCount: 0, totalDownloaded: 0, durationMs: 0 },
      { category: "info", icon: "check", message: "Complete — 0 downloaded" },
    ],
  ])("%s", (_name, event, row) => {
    const mapped = mapEvent(event);
    if (row === null) expect(mapped).toBeNull();
    else expect(mapped).toMatchObject({ ...row, eventKind: event.kind });
  });
});

describe("building the log", () => {
  it("collapses a run of progress events into one row updated in place", () => {
    const builder = new LogRowBuilder();
    const events: RuntimeEvent[] = [{ kind: "loginStatus", status: "loggingIn" }];
    for (let i = 1; i <= 250; i++) events.push(scan(i, 250));
    const first = builder.update(logOf(events.slice(0, 2)));
    const scanRow = first[1];
    const rows = builder.update(logOf(events));
    expect(rows).toHaveLength(2);
    expect(rows[1]).toBe(scanRow);
    expect(rows[1]).toMatchObject({ detail: "250 / 250", progress: 100 });
  });

  it("starts a new row when another kind came between, and for a different progress kind", () => {
    const builder = new LogRowBuilder();
    const rows = builder.update(
      logOf([
        scan(1, 2),
        { kind: "indexStatus", status: "written", detail: "Index written" },
        scan(2, 2),
        progress(1, 0, 2),
        progress(2, 0, 2),
      ]),
    );
    expect(rows.map((r) => r.eventKind)).toEqual([
      "scanProgress",
      "indexStatus",
      "scanProgress",
      "syncProgress",
    ]);
    expect(rows[3]?.detail).toBe("2 / 2");
  });

  it("shows one sign-in row, which turns into a done row once the run moves on", () => {
    createRoot((dispose) => {
      const store = createSyncStore();
      const builder = new LogRowBuilder();
      const signingIn: RuntimeEvent = { kind: "loginStatus", status: "loggingIn" };
      store.startSync();
      [
        { kind: "runStarted", runId: "r" },
        { kind: "phaseChanged", phase: "authenticating" },
        { kind: "loginStatus", status: "readingCredentials" },
        signingIn,
        signingIn,
      ].forEach((event) => store.handleEvent(event as RuntimeEvent));
      expect(builder.update(store.state.log)).toEqual([
        expect.objectContaining({ message: "Signing in…", eventKind: "loginStatus" }),
      ]);
      store.handleEvent({ kind: "phaseChanged", phase: "checking_index" });
      store.handleEvent({ kind: "indexStale", localCount: 0, remoteCount: 3 });
      const after = builder.update(store.state.log);
      expect(after).toHaveLength(2);
      // no longer a sign-in row: it neither spins as the last row nor collapses with a later one
      expect(after[0]).toMatchObject({
        message: "Signed in",
        icon: "check",
        eventKind: "phaseChanged",
      });
      expect(after).toEqual(new LogRowBuilder().update(store.state.log));
      dispose();
    });
  });

  it("empties itself when the run store's log starts over", () => {
    const builder = new LogRowBuilder();
    builder.update(logOf([scan(1, 2), scan(2, 2)]));
    expect(builder.update([])).toEqual([]);
    expect(builder.update(logOf([{ kind: "loginStatus", status: "loggingIn" }]))).toHaveLength(1);
    // Another run's log of the same length.
    expect(builder.update(logOf([scan(1, 9)]))).toMatchObject([{ detail: "1 / 9" }]);
  });

  const signIn: RuntimeEvent = { kind: "loginStatus", status: "loggingIn" };
  const written: RuntimeEvent = { kind: "indexStatus", status: "written", detail: "Index written" };
  const running: RuntimeEvent = { kind: "phaseChanged", phase: "scanning" };
  it.each<[string, RuntimeEvent[], RuntimeEvent, string[], number]>([
    ["a progress row takes the new count", [signIn, scan(1, 3)], scan(2, 3), ["", "2 / 3"], 1],
    [
      "a collapsed progress row goes back to the count before it",
      [scan(1, 3), scan(2, 3)],
      written,
      ["1 / 3", "Index written"],
      0,
    ],
    // the phase change after a sign-in marks the sign-in row done, so that row changes too
    ["a row taken back", [signIn, written], running, [""], 0],
    ["a hidden event replaced by a row", [signIn, running], written, ["", "Index written"], 0],
    [
      "a row replaced by a progress row of the kind before it",
      [scan(1, 3), written],
      scan(3, 3),
      ["3 / 3"],
      0,
    ],
  ])("follows a last entry the store replaced: %s", (_name, before, latest, shown, changedFrom) => {
    const builder = new LogRowBuilder();
    const log = logOf(before);
    builder.update(log);
    log[log.length - 1] = { event: latest };
    const rows = builder.update(log);
    expect(rows.map((row) => row.detail ?? row.message.replace(/^Sign.*/, ""))).toEqual(shown);
    expect(builder.changedFrom).toBe(changedFrom);
    // The same rows as a builder that saw only the final log.
    expect(rows).toEqual(new LogRowBuilder().update(log));
  });
});

describe("producers with files to download", () => {
  const producer = (name: string, downloadableCount: number, syncedCount: number) => ({
    name,
    downloadableCount,
    syncedCount,
  });

  it.each([
    { name: "none", list: [], missing: [], total: 0 },
    { name: "all complete", list: [producer("a", 3, 3)], missing: [], total: 0 },
    {
      name: "most missing first, ties in list order",
      list: [producer("a", 5, 0), producer("b", 12, 0), producer("c", 7, 2), producer("d", 1, 1)],
      missing: [
        { name: "b", unsyncedCount: 12 },
        { name: "a", unsyncedCount: 5 },
        { name: "c", unsyncedCount: 5 },
      ],
      total: 22,
    },
  ])("$name", ({ list, missing, total }) => {
    expect(missingProducers(list)).toEqual({ producers: missing, total });
  });
});

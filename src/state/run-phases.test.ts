import { afterEach, describe, expect, it, vi } from "vitest";
import type { PipelinePhase } from "../lib/bindings";
import {
  displayPhaseOf,
  progressTextOf,
  statusTextOf,
  type RunFigures,
  type SyncPhase,
} from "./run-phases";

const NONE: RunFigures = { scan: null, download: null, percent: 0 };
const SCANNED: RunFigures = { scan: { current: 20, total: 80 }, download: null, percent: 25 };
const DOWNLOADED: RunFigures = {
  scan: { current: 80, total: 80 },
  download: { completed: 3, failed: 1, total: 9 },
  percent: 44,
};

describe("run phases", () => {
  afterEach(() => vi.restoreAllMocks());

  it.each<[PipelinePhase, SyncPhase]>([
    ["authenticating", "authenticating"],
    ["checking_index", "indexing"],
    ["scanning", "scanning"],
    ["downloading", "downloading"],
  ])("shows the pipeline's %s as %s", (pipeline, shown) => {
    expect(displayPhaseOf(pipeline)).toBe(shown);
  });

  it("changes nothing for a phase the page does not know, and reports it", () => {
    const errorLog = vi.spyOn(console, "error").mockImplementation(() => {});
    expect(displayPhaseOf("uploading" as PipelinePhase)).toBeUndefined();
    expect(errorLog).toHaveBeenCalledWith("unexpected pipeline phase", "uploading");
  });

  // Each phase's heading, and its progress line before and with its figures.
  it.each<[SyncPhase, string, string, string]>([
    ["idle", "Syncing", "", ""],
    ["authenticating", "Signing in", "Authenticating…", "Authenticating…"],
    ["indexing", "Checking index", "Refreshing index…", "Refreshing index…"],
    ["scanning", "Fetching library", "", "Scanning 20 / 80 objects"],
    ["downloading", "Downloading", "Preparing downloads…", "4 / 9 • 44% • 1 failed"],
    ["complete", "Syncing", "", ""],
  ])("%s reads %j", (phase, status, before, during) => {
    expect(statusTextOf(phase, false)).toBe(status);
    expect(progressTextOf(phase, NONE)).toBe(before);
    expect(progressTextOf(phase, phase === "scanning" ? SCANNED : DOWNLOADED)).toBe(during);
  });

  it("reads Finishing once every planned file has its result", () => {
    expect(statusTextOf("downloading", true)).toBe("Finishing");
  });
});

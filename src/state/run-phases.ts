// The phases a run is shown in, and each one's words: the sidebar's heading and the line under
// its progress bar. A pipeline phase of the back end maps to one of them.
import type { PipelinePhase } from "../lib/bindings";
import { reportUnexpected } from "../lib/unexpected";

export type SyncPhase =
  "idle" | "authenticating" | "indexing" | "scanning" | "downloading" | "complete";

// What the progress line is made of.
export interface RunFigures {
  scan: { current: number; total: number } | null;
  download: { completed: number; failed: number; total: number } | null;
  percent: number;
}

interface PhaseWords {
  status: string;
  progress: (run: RunFigures) => string;
}

const NO_PROGRESS = () => "";

const PHASES: Readonly<Record<SyncPhase, PhaseWords>> = {
  idle: { status: "Syncing", progress: NO_PROGRESS },
  authenticating: { status: "Signing in", progress: () => "Authenticating…" },
  indexing: { status: "Checking index", progress: () => "Refreshing index…" },
  scanning: {
    status: "Fetching library",
    progress: ({ scan }) => (scan ? `Scanning ${scan.current} / ${scan.total} objects` : ""),
  },
  downloading: {
    status: "Downloading",
    progress: ({ download, percent }) => {
      if (!download) return "Preparing downloads…";
      const done = download.completed + download.failed;
      const failed = download.failed > 0 ? ` • ${download.failed} failed` : "";
      return `${done} / ${download.total} • ${percent}%${failed}`;
    },
  },
  complete: { status: "Syncing", progress: NO_PROGRESS },
};

// The shown phase of a pipeline phase. A value outside the bindings' union answers undefined and
// changes nothing, so the display never falls back to idle in the middle of a run.
export function displayPhaseOf(phase: PipelinePhase): SyncPhase | undefined {
  switch (phase) {
    case "authenticating":
      return "authenticating";
    case "checking_index":
      return "indexing";
    case "scanning":
      return "scanning";
    case "downloading":
      return "downloading";
    default:
      reportUnexpected(phase, "pipeline phase");
      return undefined;
  }
}

// Every planned file has its result: only the run's own finishing steps remain.
export function statusTextOf(phase: SyncPhase, finishing: boolean): string {
  return finishing ? "Finishing" : PHASES[phase].status;
}

export function progressTextOf(phase: SyncPhase, run: RunFigures): string {
  return PHASES[phase].progress(run);
}

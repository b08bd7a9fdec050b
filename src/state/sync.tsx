// The run store: the progress events of the current sync or refresh, turned into what the page
// shows (a display phase, counters, a byte-weighted percentage, a one-line text) and the log the
// activity view renders. One run at a time: every control that starts a run is disabled while
// `isActive()`.
import { batch, createContext, createSignal, useContext, type JSX } from "solid-js";
import { createStore, reconcile } from "solid-js/store";
import type { RuntimeEvent } from "../lib/bindings";
import { reportUnexpected } from "../lib/unexpected";
import { displayPhaseOf, progressTextOf, statusTextOf, type SyncPhase } from "./run-phases";

export type { SyncPhase };

// A file's latest byte report.
interface FileBytes {
  bytes: number;
  total: number | null;
}

export interface LogEntry {
  event: RuntimeEvent;
  timestamp: number; // ms since the Unix epoch, when the page received it
}

export interface SyncState {
  phase: SyncPhase;
  scanProgress: { current: number; total: number } | null;
  downloadProgress: { completed: number; failed: number; total: number } | null;
  log: LogEntry[];
}

export interface SyncOptions {
  objectIds?: string[];
}

export interface SyncStore {
  state: SyncState;
  startSync(options?: SyncOptions): void;
  reset(): void;
  // Leaves the active phases after a failed or cancelled run, keeping its log and counts readable
  // until the next run starts.
  stop(): void;
  // Every planned file has its result; only the run's own finishing steps remain.
  finishing(): boolean;
  pendingFilter(): SyncOptions | undefined;
  handleEvent(event: RuntimeEvent): void;
  progressPercent(): number;
  // The run's heading and the line under its progress bar.
  statusText(): string;
  progressText(): string;
  isActive(): boolean;
}

// Progress events that report a count again and again: each replaces the one before it, in the
// log and in the activity log's rows alike. A sign-in reported twice (the run reads the
// credentials, then signs in) is one entry too.
export const COLLAPSING: ReadonlySet<RuntimeEvent["kind"]> = new Set([
  "scanProgress",
  "syncProgress",
  "loginStatus",
]);

// A run of any size keeps a log of this many entries at most. Progress events already replace
// each other, so a run comes nowhere near it; past it, the last entry is the latest event.
export const LOG_LIMIT = 200;

const initialState = (): SyncState => ({
  phase: "idle",
  scanProgress: null,
  downloadProgress: null,
  log: [],
});

export function createSyncStore(now: () => number = Date.now): SyncStore {
  const [state, setState] = createStore<SyncState>(initialState());
  // Byte reports arrive many times per file; they stay outside the observed state and only a
  // counter moves, so only the percentage and its text are recomputed.
  const bytes = new Map<string, FileBytes>();
  // Sums over the files that reported a size, moved by each report instead of added up again
  // from every file's last report: a run of thousands of files reports bytes many times each.
  const sized = { done: 0, known: 0, files: 0 };
  const count = (file: FileBytes, sign: 1 | -1) => {
    if (file.total === null || file.total <= 0) return;
    sized.done += sign * Math.min(file.bytes, file.total);
    sized.known += sign * file.total;
    sized.files += sign;
  };
  const [changes, setChanges] = createSignal(0);
  let pending: SyncOptions | undefined;

  const clear = () => {
    setState(reconcile(initialState()));
    bytes.clear();
    Object.assign(sized, { done: 0, known: 0, files: 0 });
    setChanges(0);
  };

  // A progress event replaces the one before it if that was of its kind: a refresh of 100,000
  // objects logs one scan entry, not 100,000.
  const log = (event: RuntimeEvent) => {
    const entry = { event, timestamp: now() };
    const count = state.log.length;
    const last = count > 0 ? state.log[count - 1]!.event : undefined;
    const replace = count >= LOG_LIMIT || (last?.kind === event.kind && COLLAPSING.has(event.kind));
    setState("log", replace ? count - 1 : count, entry);
  };

  const apply = (event: RuntimeEvent) => {
    if (event.kind !== "downloadProgress") log(event);
    switch (event.kind) {
      case "phaseChanged": {
        const phase = displayPhaseOf(event.phase);
        if (phase) setState("phase", phase);
        break;
      }
      case "indexStale":
        setState("phase", "indexing");
        break;
      case "scanProgress":
        setState("scanProgress", { current: event.current, total: event.total });
        break;
      case "syncProgress":
        setState("downloadProgress", {
          completed: event.completed,
          failed: event.failed,
          total: event.total,
        });
        break;
      case "downloadProgress": {
        const before = bytes.get(event.fileName);
        if (before) count(before, -1);
        const file = { bytes: event.bytesDownloaded, total: event.totalBytes };
        bytes.set(event.fileName, file);
        count(file, 1);
        setChanges((n) => n + 1);
        break;
      }
      case "syncComplete":
        setState("phase", "complete");
        break;
      // Kept in the log alone.
      case "runStarted":
      case "indexStatus":
      case "downloadSummary":
      case "loginStatus":
        break;
      default:
        reportUnexpected(event, "run event");
    }
  };

  // One event is one update: its log entry and its counts reach what shows them together, once.
  const handleEvent = (event: RuntimeEvent) => batch(() => apply(event));

  const downloadPercent = (): number => {
    changes();
    const progress = state.downloadProgress;
    if (!progress || progress.total === 0) return 0;
    const { done, known, files } = sized;
    if (known > 0 && files > 0) {
      // Scaled by the share of the run's files that reported a size, so a few early files cannot
      // carry the bar to the end.
      const share = Math.min(files, progress.total) / progress.total;
      return Math.min(Math.round((done / known) * share * 100), 99);
    }
    return Math.min(
      Math.round(((progress.completed + progress.failed) / progress.total) * 100),
      99,
    );
  };

  const finishing = (): boolean => {
    const progress = state.downloadProgress;
    return (
      state.phase === "downloading" &&
      progress !== null &&
      progress.total > 0 &&
      progress.completed + progress.failed >= progress.total
    );
  };

  const progressPercent = (): number => {
    if (finishing()) return 100;
    switch (state.phase) {
      case "scanning": {
        const scan = state.scanProgress;
        if (!scan || scan.total === 0) return 0;
        return Math.round((scan.current / scan.total) * 100);
      }
      case "downloading":
        return downloadPercent();
      default:
        return 0;
    }
  };

  const progressText = (): string =>
    progressTextOf(state.phase, {
      scan: state.scanProgress,
      download: state.downloadProgress,
      percent: progressPercent(),
    });

  return {
    state,
    startSync(options?: SyncOptions) {
      clear();
      setState("phase", "authenticating");
      pending = options;
    },
    reset() {
      clear();
      pending = undefined;
    },
    stop() {
      if (state.phase !== "idle" && state.phase !== "complete") setState("phase", "idle");
      pending = undefined;
    },
    finishing,
    pendingFilter: () => pending,
    handleEvent,
    progressPercent,
    statusText: () => statusTextOf(state.phase, finishing()),
    progressText,
    isActive: () => state.phase !== "idle" && state.phase !== "complete",
  };
}

const SyncContext = createContext<SyncStore>();

export function SyncProvider(props: { store?: SyncStore; children: JSX.Element }) {
  const store = props.store ?? createSyncStore();
  return <SyncContext.Provider value={store}>{props.children}</SyncContext.Provider>;
}

export function useSync(): SyncStore {
  const store = useContext(SyncContext);
  if (!store) throw new Error("useSync must be used within SyncProvider");
  return store;
}

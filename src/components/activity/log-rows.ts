// The activity log's story of a run: raw run events turned into rows, internal events hidden,
// consecutive progress events of one kind collapsed into one row updated in place.
import type { RuntimeEvent } from "../../lib/bindings";
import { formatDuration } from "../../lib/formatting";
import { reportUnexpected } from "../../lib/unexpected";
import { COLLAPSING } from "../../state/sync";

export type LogCategory =
  "auth" | "index" | "scan" | "download" | "error" | "warning" | "retry" | "info" | "skipped";

export type LogIcon = "spinner" | "check" | "error" | "info" | "none";

export interface MappedRow {
  category: LogCategory;
  icon: LogIcon;
  message: string;
  detail?: string;
  progress?: number;
  eventKind: RuntimeEvent["kind"];
}

const plural = (n: number, word: string) => `${n} ${word}${n === 1 ? "" : "s"}`;

export function eventProgress(event: RuntimeEvent): number {
  switch (event.kind) {
    case "scanProgress":
      return event.total === 0 ? 0 : Math.round((event.current / event.total) * 100);
    case "syncProgress":
      // 100 only comes with the run's end, never from a count.
      return event.total === 0
        ? 0
        : Math.min(Math.round(((event.completed + event.failed) / event.total) * 100), 99);
    default:
      return 0;
  }
}

export function mapEvent(event: RuntimeEvent): MappedRow | null {
  const row = (r: Omit<MappedRow, "eventKind">): MappedRow => ({ ...r, eventKind: event.kind });
  switch (event.kind) {
    case "downloadProgress":
    case "runStarted":
    case "phaseChanged":
      return null;
    case "loginStatus":
      return event.status === "loggingIn"
        ? row({ category: "auth", icon: "info", message: "Signing in…" })
        : null;
    case "indexStatus":
      return row({
        category: "index",
        icon: event.status === "written" ? "check" : "info",
        message: event.detail,
      });
    case "indexStale":
      return event.localCount !== event.remoteCount
        ? row({
            category: "index",
            icon: "info",
            message: `Index outdated — refreshing (${event.localCount} local, ${event.remoteCount} remote)`,
          })
        : row({
            category: "index",
            icon: "check",
            message: `Index up to date (${event.localCount} in library, ${event.remoteCount} on MMF)`,
          });
    case "scanProgress":
      return row({
        category: "scan",
        icon: "check",
        message: "Fetching library details",
        detail: `${event.current} / ${event.total}`,
        progress: eventProgress(event),
      });
    case "syncProgress":
      return row({
        category: "download",
        icon: "check",
        message: "Downloading files",
        detail: `${event.completed} / ${event.total}`,
        progress: eventProgress(event),
      });
    case "downloadSummary":
      return row({
        category: "download",
        icon: "check",
        message:
          `Downloaded ${plural(event.completed, "file")}` +
          (event.failed > 0 ? `, ${event.failed} failed` : ""),
        detail: formatDuration(event.durationMs),
      });
    case "syncComplete":
      return event.failedCount > 0
        ? row({
            category: "error",
            icon: "error",
            message: `Completed with ${plural(event.failedCount, "failure")}`,
            detail: formatDuration(event.durationMs),
          })
        : row({
            category: "info",
            icon: "check",
            message: `Complete — ${event.totalDownloaded} downloaded`,
            detail: formatDuration(event.durationMs),
          });
    default:
      reportUnexpected(event, "run event");
      return null;
  }
}

// The run moved past its sign-in: the sign-in row says it is done instead of spinning on. It then
// stands for that phase change, so it neither spins nor takes a later sign-in's updates.
function endsSignIn(last: MappedRow | undefined, event: RuntimeEvent): boolean {
  return (
    event.kind === "phaseChanged" &&
    event.phase !== "authenticating" &&
    last?.eventKind === "loginStatus"
  );
}

// What the rows were before the latest event was applied, so an event the run store replaced in
// place can be taken back and the new one applied instead.
interface Undo {
  length: number;
  /** The last row as it was, if the event updated it. */
  last?: MappedRow;
}

// Rows built incrementally from the run store's log, which only ever grows at its end or has its
// last entry replaced. Each event is mapped once; row objects keep their identity while they are
// updated, so the caller can mirror only the rows that changed into a store.
export class LogRowBuilder {
  rows: MappedRow[] = [];
  private processed = 0;
  private first: RuntimeEvent | undefined;
  private latest: RuntimeEvent | undefined;
  private undo: Undo = { length: 0 };
  /** The first row that changed in the latest update; rows before it are as they were. */
  changedFrom = 0;

  update(log: readonly { event: RuntimeEvent }[]): MappedRow[] {
    const event = (i: number) => log[i]?.event;
    this.changedFrom = this.rows.length;
    if (log.length < this.processed || (log.length > 0 && event(0) !== this.first)) {
      // Another run's log.
      this.rows = [];
      this.processed = 0;
      this.changedFrom = 0;
    } else if (this.processed > 0 && event(this.processed - 1) !== this.latest) {
      this.takeBackLatest();
      this.processed -= 1;
    }
    this.first = event(0);
    for (let i = this.processed; i < log.length; i++) this.apply(log[i]!.event);
    this.processed = log.length;
    this.latest = event(log.length - 1);
    return this.rows;
  }

  private takeBackLatest() {
    const { length, last } = this.undo;
    this.rows.length = length;
    if (last) Object.assign(this.rows[length - 1]!, last);
    this.changedFrom = Math.min(this.changedFrom, last ? length - 1 : length);
  }

  private apply(event: RuntimeEvent) {
    const length = this.rows.length;
    const last = this.rows[length - 1];
    this.undo = { length };
    if (last && endsSignIn(last, event)) {
      this.undo.last = { ...last };
      Object.assign(last, { message: "Signed in", icon: "check", eventKind: "phaseChanged" });
      this.changedFrom = Math.min(this.changedFrom, length - 1);
      return;
    }
    const mapped = mapEvent(event);
    if (!mapped) return;
    if (last && COLLAPSING.has(mapped.eventKind) && last.eventKind === mapped.eventKind) {
      this.undo.last = { ...last };
      last.message = mapped.message;
      last.detail = mapped.detail;
      last.progress = mapped.progress;
      last.icon = mapped.icon;
      this.changedFrom = Math.min(this.changedFrom, length - 1);
    } else {
      this.rows.push(mapped);
      this.changedFrom = Math.min(this.changedFrom, length);
    }
  }
}

export const SPINNING_KINDS: ReadonlySet<string> = new Set([
  "scanProgress",
  "syncProgress",
  "loginStatus",
]);

export interface MissingProducer {
  name: string;
  unsyncedCount: number;
}

// Producers with files still to download, most missing first; ties keep the list's order.
export function missingProducers(
  producers: readonly { name: string; downloadableCount: number; syncedCount: number }[],
): { producers: MissingProducer[]; total: number } {
  const missing = producers
    .filter((p) => p.syncedCount < p.downloadableCount)
    .map((p) => ({ name: p.name, unsyncedCount: p.downloadableCount - p.syncedCount }))
    .sort((a, b) => b.unsyncedCount - a.unsyncedCount);
  return { producers: missing, total: missing.reduce((sum, p) => sum + p.unsyncedCount, 0) };
}

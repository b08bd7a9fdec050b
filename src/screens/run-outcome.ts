// What the sidebar says about the last run that did not simply succeed: why it failed, what a
// cancel kept, which reasons files failed for. It stays until the next run starts.
import type { FailureCause, LastRefreshOutcome, LastSyncOutcome } from "../lib/bindings";
import { errorWords } from "../lib/error-words";

export interface RunOutcome {
  tone: "error" | "warning";
  text: string;
}

export type RunKind = "Sync" | "Refresh";

// The reasons shown after a count of failed files; the rest are summed up by an ellipsis.
const SHOWN_CAUSES = 3;

const files = (n: number) => `${n} file${n === 1 ? "" : "s"}`;

// How the transfer library says that the marketplace could not be reached or stopped answering,
// at the start of a failed run's text; the text itself follows in brackets, for its details.
const TRANSPORT_WORDS: readonly (readonly [string, string])[] = [
  ["Couldn't connect to server", "could not reach the marketplace"],
  ["Failed to connect to", "could not reach the marketplace"],
  ["Couldn't resolve host name", "could not reach the marketplace"],
  ["Could not resolve host", "could not reach the marketplace"],
  ["Operation timed out", "the marketplace did not answer in time"],
  ["Timeout was reached", "the marketplace did not answer in time"],
  ["Failure when receiving data from the peer", "the connection to the marketplace was lost"],
  ["Recv failure", "the connection to the marketplace was lost"],
  ["Empty reply from server", "the connection to the marketplace was lost"],
];

function runFailureWords(error: unknown): string {
  const text = errorWords(error);
  const words = TRANSPORT_WORDS.find(([phrase]) => text.startsWith(phrase))?.[1];
  return words ? `${words} (${text})` : text;
}

export function failedRun(kind: RunKind, error: unknown): RunOutcome {
  return { tone: "error", text: `${kind} failed: ${runFailureWords(error)}` };
}

export function cancelledRun(
  kind: RunKind,
  progress: { completed: number; total: number } | null,
): RunOutcome {
  if (kind === "Sync" && progress && progress.total > 0) {
    return {
      tone: "warning",
      text: `Sync cancelled: ${progress.completed} of ${progress.total} downloaded`,
    };
  }
  return { tone: "warning", text: `${kind} cancelled` };
}

export function failedFiles(failed: number, causes: readonly FailureCause[]): RunOutcome {
  const shown = causes.slice(0, SHOWN_CAUSES).map((c) => `${c.cause} ×${c.count}`);
  const more = causes.length > SHOWN_CAUSES ? ", …" : "";
  return {
    tone: "error",
    text:
      shown.length > 0
        ? `${files(failed)} failed: ${shown.join(", ")}${more}`
        : `${files(failed)} failed`,
  };
}

// The last sync as its report on disk tells it, for a page that did not see it run; null when
// it ended well.
export function outcomeOfLastSync(last: LastSyncOutcome | null): RunOutcome | null {
  if (!last) return null;
  switch (last.status) {
    case "completed":
      return last.failed > 0 ? failedFiles(last.failed, last.causes) : null;
    case "cancelled":
      return cancelledRun("Sync", { completed: last.completed, total: last.totalSelected });
    case "running":
      return {
        tone: "error",
        text: `Sync stopped before its end: ${last.completed} of ${last.totalSelected} downloaded`,
      };
    default:
      return null;
  }
}

// The last refresh as the catalog tells it, for a page that did not see it run; null when it
// ended well, or when it stopped for a sign-in, which asks for one instead of telling an outcome.
export function outcomeOfLastRefresh(last: LastRefreshOutcome | null): RunOutcome | null {
  if (!last) return null;
  switch (last.status) {
    case "failed": {
      const code = last.error?.code;
      if (code === "credentialsMissing" || code === "authFailed") return null;
      return failedRun("Refresh", last.error ?? "unknown reason");
    }
    case "cancelled":
      return cancelledRun("Refresh", null);
    case "running":
      return { tone: "error", text: "Refresh stopped before its end" };
    default:
      return null;
  }
}

// What the sidebar shows after a restart: the outcome of whichever run ended last. Both times
// come from the catalog's one clock, in a form that sorts as text.
export function outcomeOfLastRuns(
  sync: LastSyncOutcome | null,
  refresh: LastRefreshOutcome | null,
): RunOutcome | null {
  if (sync && refresh) {
    return refresh.generatedAt > sync.generatedAt
      ? outcomeOfLastRefresh(refresh)
      : outcomeOfLastSync(sync);
  }
  return sync ? outcomeOfLastSync(sync) : outcomeOfLastRefresh(refresh);
}

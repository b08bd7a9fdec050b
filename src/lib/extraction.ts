// Extraction of archive entries for previews. The back end runs one extraction at a time and
// answers an older one "cancelled" when a newer one starts, so two panels showing the same entry
// share one request, and a panel whose request was cancelled while it still shows the entry
// asks once more instead of waiting for good.
import { commands, type ExtractRequest } from "./bindings";

export const CANCELLED = "cancelled";

const inFlight = new Map<
  string,
  Promise<{ ok: true; path: string } | { ok: false; error: string }>
>();

function keyOf(syncDir: string, request: ExtractRequest): string {
  return JSON.stringify([syncDir, request.archivePath, request.entryPath]);
}

export function extractEntry(
  syncDir: string,
  request: ExtractRequest,
): Promise<{ ok: true; path: string } | { ok: false; error: string }> {
  const key = keyOf(syncDir, request);
  const running = inFlight.get(key);
  if (running) return running;
  const call = commands
    .extractFromArchive(syncDir, request)
    .then(
      (result) =>
        result.status === "ok"
          ? ({ ok: true, path: result.data } as const)
          : ({ ok: false, error: String(result.error) } as const),
      (error: unknown) => ({ ok: false, error: String(error) }) as const,
    )
    .finally(() => inFlight.delete(key));
  inFlight.set(key, call);
  return call;
}

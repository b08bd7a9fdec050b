// Maps each target of a "query-invalidation" event to the cached queries it makes stale.
// Marked entries that a component observes are fetched again at once; a fetch of shown data
// already running is abandoned for a new one, a first fetch is kept.
import type { Query, QueryClient } from "@tanstack/solid-query";
import type { InvalidationTarget, QueryInvalidation } from "./bindings";
import { listenGlobal } from "./command-client";
import { reportError } from "./errors";

function invalidateTarget(client: QueryClient, target: InvalidationTarget): Promise<void> {
  switch (target.kind) {
    case "library":
      return Promise.all([
        client.invalidateQueries({ queryKey: ["library", "producers"] }),
        client.invalidateQueries({ queryKey: ["library", "stats"] }),
      ]).then(() => {});
    case "libraryTags":
      return client.invalidateQueries({ queryKey: ["library", "tags"] });
    case "producer":
      return client.invalidateQueries({
        predicate: (query: Query) =>
          query.queryKey[0] === "library" &&
          query.queryKey[1] === "producerDetail" &&
          query.queryKey[3] === target.producer,
      });
  }
}

// A failed refetch stays in its entry's error state, which its view shows, and does not reject
// here; what does reject is reported, and the other targets are still marked.
export function applyInvalidation(client: QueryClient, payload: QueryInvalidation): Promise<void> {
  const done = payload.targets.map((target) =>
    invalidateTarget(client, target).catch((error: unknown) =>
      reportError(`cannot mark the ${target.kind} queries stale`, error),
    ),
  );
  return Promise.all(done).then(() => {});
}

// Installed once by the application's content; the returned function removes the listener.
export function listenForInvalidation(client: QueryClient): () => void {
  return listenGlobal("query-invalidation", (payload) => {
    applyInvalidation(client, payload).catch((error: unknown) =>
      reportError("query invalidation failed", error),
    );
  });
}

// Every library entry stale (after the start-up reconciliation); observed ones fetch again.
export function markLibraryStale(client: QueryClient): Promise<void> {
  return client
    .invalidateQueries({ queryKey: ["library"] })
    .catch((error: unknown) => reportError("cannot mark the library stale", error));
}

// Every library entry fetched again at once, observed or not (a retry); entries without a query
// function are left alone.
export function refetchLibrary(client: QueryClient): Promise<void> {
  return client
    .refetchQueries({ queryKey: ["library"], type: "all" })
    .catch((error: unknown) => reportError("cannot fetch the library again", error));
}

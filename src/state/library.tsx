// The library store: the dashboard's filter, the producer list and totals of the configured sync
// folder, and the start-up work on the library (reconcile with the disk, then refetch and start
// the back-fill of archive listings). The queries are kept current by invalidation events.
import { useQuery, useQueryClient, type QueryClient } from "@tanstack/solid-query";
import {
  createContext,
  createEffect,
  createMemo,
  createSignal,
  on,
  useContext,
  type Accessor,
  type JSX,
} from "solid-js";
import { useSplashGate } from "../components/layout/SplashGate";
import {
  commands,
  type FilteredProducerSummary,
  type FilterRequest,
  type LibraryStats,
} from "../lib/bindings";
import { unwrapResult } from "../lib/command-client";
import { reportError } from "../lib/errors";
import { markLibraryStale, refetchLibrary } from "../lib/query-invalidation";
import { queryKeys } from "../lib/query-keys";
import { useConfig } from "./config";
import { producerEntries } from "./producer-entries";

export type LibraryStatus = "loading" | "error" | "empty" | "loaded";

export const INITIAL_FILTER: FilterRequest = { search: "", tags: [], sort: null, showHidden: null };

export const EMPTY_STATS: LibraryStats = {
  totalObjects: 0,
  totalFiles: 0,
  totalSize: 0,
  producerCount: 0,
  syncedCount: 0,
  generatedAt: null,
};

export interface LibraryStore {
  status(): LibraryStatus;
  producers(): FilteredProducerSummary[];
  stats(): LibraryStats;
  generatedAt(): string | null;
  errorMessage(): string | null;
  isStaleError(): boolean;
  retry(): void;
  filter(): FilterRequest;
  setFilter(partial: Partial<FilterRequest>): void;
}

// `search` and `tags` ignore an absent or null value; `sort` and `showHidden` take any value that
// is present, null included, so they can be cleared.
// The query's result is kept in a store, which would walk and copy every producer of a plain
// answer on each search; it leaves an object of a class of its own alone.
class ProducerAnswer {
  constructor(readonly producers: FilteredProducerSummary[]) {}
}

const asProducerAnswer = (producers: FilteredProducerSummary[]) => new ProducerAnswer(producers);

export function mergeFilter(
  current: FilterRequest,
  partial: Partial<FilterRequest>,
): FilterRequest {
  return {
    search: partial.search ?? current.search,
    tags: partial.tags ?? current.tags,
    sort: "sort" in partial ? (partial.sort ?? null) : current.sort,
    showHidden: "showHidden" in partial ? (partial.showHidden ?? null) : current.showHidden,
  };
}

// The last answer stands in while a new filter of the same folder is asked; another folder's
// answer never does, or its producers could be opened and asked of the new folder.
function sameFolderOnly<T>(syncDir: string) {
  return (previous: T | undefined, previousQuery?: { queryKey: readonly unknown[] }) =>
    previousQuery?.queryKey[2] === syncDir ? previous : undefined;
}

// Reconciles the sync folder with the disk, then marks every library entry stale and starts the
// back-fill without waiting for it. A failed reconciliation still refetches; a bridge that cannot
// make the call stops here.
export async function reconcileLibrary(client: QueryClient, syncDir: string): Promise<void> {
  try {
    await commands.reconcileSyncedFiles(syncDir);
  } catch (error) {
    reportError("cannot reconcile the sync folder", error);
    return;
  }
  void markLibraryStale(client);
  // Its listings arrive through invalidation events; a failure leaves the catalog as it is.
  commands
    .startupBackfill(syncDir)
    .catch((error: unknown) => reportError("cannot start the back-fill", error));
}

// With `host`, the folder comes from the caller and the start-up work is the caller's (a view
// shown on its own); without it, from the configuration store, with the start-up work and the
// release of the splash.
export function createLibraryStore(host?: { syncDir: Accessor<string> }): LibraryStore {
  const client = useQueryClient();
  const [filter, setFilterValue] = createSignal<FilterRequest>(INITIAL_FILTER, {
    equals: (a, b) => JSON.stringify(a) === JSON.stringify(b),
  });
  const config = host ? null : useConfig();
  const syncDir = host ? host.syncDir : () => config!.syncDir();

  const producersQuery = useQuery(() => {
    const dir = syncDir();
    const current = filter();
    return {
      queryKey: queryKeys.library.producers(dir, current),
      queryFn:
        dir === "" ? undefined : () => commands.filteredProducers(dir, current).then(unwrapResult),
      enabled: dir !== "",
      placeholderData: sameFolderOnly<FilteredProducerSummary[]>(dir),
      // The answer passes through the query's store untouched; `producerEntries` keeps one entry
      // per producer name instead.
      select: asProducerAnswer,
      reconcile: false,
    };
  });

  const statsQuery = useQuery(() => {
    const dir = syncDir();
    return {
      queryKey: queryKeys.library.stats(dir),
      queryFn: dir === "" ? undefined : () => commands.libraryStats(dir).then(unwrapResult),
      enabled: dir !== "",
      placeholderData: sameFolderOnly<LibraryStats>(dir),
    };
  });

  if (config) {
    const splash = useSplashGate();
    createEffect(() => {
      if (syncDir() === "" || producersQuery.isSuccess || producersQuery.isError) {
        splash.signalReady();
      }
    });

    // Every published configuration (each successful save) reconciles again, even with the same
    // folder.
    createEffect(
      on(config.config, (current) => {
        if (!current || current.syncDir === "") return;
        splash.setMessage("Loading library…");
        void reconcileLibrary(client, current.syncDir);
      }),
    );
  }

  // One entry per producer name while it stays in the list: an answer updates the fields that
  // changed in place, so a card survives re-sorting, new counts and a search that keeps its
  // producer (with its thumbnail cycle) instead of being rebuilt and playing its entry animation
  // again.
  const toEntries = producerEntries();
  const producers = createMemo(() => toEntries(producersQuery.data?.producers ?? []));

  return {
    status: () => {
      if (producersQuery.data === undefined) {
        return producersQuery.isError ? "error" : "loading";
      }
      if (producersQuery.isError && producers().length === 0) return "error";
      return producers().length === 0 ? "empty" : "loaded";
    },
    producers,
    stats: () => statsQuery.data ?? EMPTY_STATS,
    generatedAt: () => statsQuery.data?.generatedAt ?? null,
    errorMessage: () => (producersQuery.error ? producersQuery.error.message : null),
    isStaleError: () => producersQuery.isError && producers().length > 0,
    retry: () => {
      void refetchLibrary(client);
    },
    filter,
    setFilter: (partial) => setFilterValue((current) => mergeFilter(current, partial)),
  };
}

const LibraryContext = createContext<LibraryStore>();

export function LibraryProvider(props: { syncDir?: Accessor<string>; children: JSX.Element }) {
  const store = createLibraryStore(props.syncDir ? { syncDir: props.syncDir } : undefined);
  return <LibraryContext.Provider value={store}>{props.children}</LibraryContext.Provider>;
}

export function useLibrary(): LibraryStore {
  const store = useContext(LibraryContext);
  if (!store) throw new Error("useLibrary must be used within LibraryProvider");
  return store;
}

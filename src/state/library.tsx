// The library store: the filter the dashboard edits, the producer list and the library totals of
// the sync folder. Producers are merged by name, so a producer keeps its object (and whatever
// shows it, such as its card) across refetches, re-sorting and filtering.
import { keepPreviousData, useQuery, useQueryClient } from "@tanstack/solid-query";
import {
  createContext,
  createMemo,
  createSignal,
  useContext,
  type Accessor,
  type JSX,
} from "solid-js";
import { createStore, reconcile } from "solid-js/store";
import {
  commands,
  type FilteredProducerSummary,
  type FilterRequest,
  type LibraryStats,
} from "../lib/bindings";
import { unwrapResult } from "../lib/command-client";
import { queryKeys } from "../lib/query-keys";
import { refetchLibrary } from "../lib/query-invalidation";

export type LibraryStatus = "loading" | "error" | "empty" | "loaded";

export interface LibraryStore {
  status: Accessor<LibraryStatus>;
  producers: Accessor<FilteredProducerSummary[]>;
  stats: Accessor<LibraryStats>;
  generatedAt: Accessor<string | null>;
  errorMessage: Accessor<string | null>;
  isStaleError: Accessor<boolean>;
  retry(): void;
  filter: Accessor<FilterRequest>;
  setFilter(partial: Partial<FilterRequest>): void;
}

export const EMPTY_STATS: LibraryStats = {
  totalObjects: 0,
  totalFiles: 0,
  totalSize: 0,
  producerCount: 0,
  syncedCount: 0,
  generatedAt: null,
};

const INITIAL_FILTER: FilterRequest = { search: "", tags: [], sort: null, showHidden: null };

const LibraryContext = createContext<LibraryStore>();

export function LibraryProvider(props: { syncDir: Accessor<string>; children: JSX.Element }) {
  const client = useQueryClient();
  const [filter, setFilterValue] = createSignal<FilterRequest>(INITIAL_FILTER, {
    equals: (a, b) => JSON.stringify(a) === JSON.stringify(b),
  });

  const producerQuery = useQuery(() => ({
    queryKey: queryKeys.library.producers(props.syncDir(), filter()),
    queryFn:
      props.syncDir() === ""
        ? undefined
        : () => commands.filteredProducers(props.syncDir(), filter()).then(unwrapResult),
    enabled: props.syncDir() !== "",
    placeholderData: keepPreviousData,
  }));
  const statsQuery = useQuery(() => ({
    queryKey: queryKeys.library.stats(props.syncDir()),
    queryFn:
      props.syncDir() === ""
        ? undefined
        : () => commands.libraryStats(props.syncDir()).then(unwrapResult),
    enabled: props.syncDir() !== "",
    placeholderData: keepPreviousData,
  }));

  // One object per producer name for as long as the name is listed.
  const [byName, setByName] = createStore<Record<string, FilteredProducerSummary>>({});
  const producers = createMemo<FilteredProducerSummary[]>(() => {
    const data = producerQuery.data;
    if (!data) return [];
    setByName(
      reconcile(Object.fromEntries(data.map((p) => [p.name, p])), { key: "name", merge: true }),
    );
    return data.map((p) => byName[p.name]);
  });

  const store: LibraryStore = {
    status: () => {
      if (producerQuery.isError && producers().length === 0) return "error";
      if (producerQuery.data === undefined) return "loading";
      return producers().length === 0 ? "empty" : "loaded";
    },
    producers,
    stats: () => statsQuery.data ?? EMPTY_STATS,
    generatedAt: () => statsQuery.data?.generatedAt ?? null,
    errorMessage: () => (producerQuery.error ? producerQuery.error.message : null),
    isStaleError: () => producerQuery.isError && producers().length > 0,
    retry: () => void refetchLibrary(client),
    filter,
    setFilter: (partial) =>
      setFilterValue((current) => ({
        search: partial.search ?? current.search,
        tags: partial.tags ?? current.tags,
        sort: "sort" in partial ? (partial.sort ?? null) : current.sort,
        showHidden: "showHidden" in partial ? (partial.showHidden ?? null) : current.showHidden,
      })),
  };

  return <LibraryContext.Provider value={store}>{props.children}</LibraryContext.Provider>;
}

export function useLibrary(): LibraryStore {
  const store = useContext(LibraryContext);
  if (!store) throw new Error("useLibrary must be used within LibraryProvider");
  return store;
}

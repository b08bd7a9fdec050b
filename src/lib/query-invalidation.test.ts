import {
  focusManager,
  onlineManager,
  QueryObserver,
  type QueryClient,
  type QueryKey,
} from "@tanstack/solid-query";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { FilterRequest } from "./bindings";
import { createAppQueryClient } from "./query-client";
import { applyInvalidation, markLibraryStale, refetchLibrary } from "./query-invalidation";
import { queryKeys } from "./query-keys";

const filter: FilterRequest = { search: "", tags: [], sort: null, showHidden: null };
const searched: FilterRequest = {
  search: "dragon",
  tags: ["fantasy"],
  sort: null,
  showHidden: null,
};

const tick = () => new Promise((resolve) => setTimeout(resolve, 0));

// A query function that counts its calls and answers when told to.
function controlledFetch() {
  const calls: ((value: string) => void)[] = [];
  return {
    fn: () => new Promise<string>((resolve) => calls.push(resolve)),
    calls,
    answerAll: (value: string) => calls.forEach((resolve) => resolve(value)),
  };
}

let client: QueryClient;
const unsubscribers: (() => void)[] = [];

function observe(queryKey: QueryKey, queryFn: () => Promise<unknown>, enabled = true) {
  const observer = new QueryObserver(client, { queryKey, queryFn, enabled });
  unsubscribers.push(observer.subscribe(() => {}));
  return observer;
}

const isStale = (key: QueryKey) => client.getQueryState(key)?.isInvalidated ?? false;

beforeEach(() => {
  client = createAppQueryClient();
  client.mount();
});

afterEach(() => {
  unsubscribers.splice(0).forEach((stop) => stop());
  client.unmount();
  client.clear();
  onlineManager.setOnline(true);
});

describe("query invalidation", () => {
  // Observed entries of every kind, each already holding data.
  async function library() {
    const counts = { producers: 0, stats: 0, tags: 0, acme: 0, acmeLower: 0 };
    const counted = (name: keyof typeof counts) => () => Promise.resolve(++counts[name]);
    observe(queryKeys.library.producers("/lib", filter), counted("producers"));
    observe(queryKeys.library.stats("/lib"), counted("stats"));
    observe(queryKeys.library.tags("/lib", filter), counted("tags"));
    observe(queryKeys.library.producerDetail("/lib", "Acme", "all", filter), counted("acme"));
    observe(queryKeys.library.producerDetail("/lib", "acme", "all", filter), counted("acmeLower"));
    await tick();
    expect(counts).toEqual({ producers: 1, stats: 1, tags: 1, acme: 1, acmeLower: 1 });
    return counts;
  }

  it.each([
    ["library", [{ kind: "library" }], { producers: 2, stats: 2, tags: 1, acme: 1, acmeLower: 1 }],
    [
      "libraryTags",
      [{ kind: "libraryTags" }],
      { producers: 1, stats: 1, tags: 2, acme: 1, acmeLower: 1 },
    ],
    [
      "producer Acme",
      [{ kind: "producer", producer: "Acme" }],
      { producers: 1, stats: 1, tags: 1, acme: 2, acmeLower: 1 },
    ],
    [
      "library and a producer",
      [{ kind: "library" }, { kind: "producer", producer: "acme" }],
      { producers: 2, stats: 2, tags: 1, acme: 1, acmeLower: 2 },
    ],
    ["no target", [], { producers: 1, stats: 1, tags: 1, acme: 1, acmeLower: 1 }],
  ] as const)(
    "%s refetches exactly the matching observed queries",
    async (_, targets, expected) => {
      const counts = await library();
      await applyInvalidation(client, { targets: [...targets] });
      await tick();
      expect(counts).toEqual(expected);
    },
  );

  it("marks a producer's details under every sync folder, sync filter and filter, and only its own", () => {
    const keys = [
      queryKeys.library.producerDetail("/lib", "Acme", "all", filter),
      queryKeys.library.producerDetail("/lib", "Acme", "unsynced", searched),
      queryKeys.library.producerDetail("/other", "Acme", "synced", filter),
    ];
    const others = [
      queryKeys.library.producerDetail("/lib", "acme", "all", filter),
      queryKeys.library.producerDetail("/lib", "Acme ", "all", filter),
      queryKeys.library.producers("/lib", filter),
    ];
    for (const key of [...keys, ...others]) client.setQueryData(key, []);
    void applyInvalidation(client, { targets: [{ kind: "producer", producer: "Acme" }] });
    expect(keys.map(isStale)).toEqual([true, true, true]);
    expect(others.map(isStale)).toEqual([false, false, false]);
  });

  it("only marks an entry nobody observes, and fetches it when it is observed again", async () => {
    const shown = controlledFetch();
    const oldFilter = queryKeys.library.producers("/lib", searched);
    client.setQueryData(oldFilter, "old list");
    await applyInvalidation(client, { targets: [{ kind: "library" }] });
    expect(isStale(oldFilter)).toBe(true);
    expect(client.getQueryState(oldFilter)?.fetchStatus).toBe("idle");

    observe(oldFilter, shown.fn);
    await tick();
    expect(shown.calls).toHaveLength(1);
  });

  it("keeps a first fetch, and restarts a refetch of data already shown", async () => {
    const fetches = controlledFetch();
    const key = queryKeys.library.producers("/lib", filter);
    const observer = observe(key, fetches.fn);
    await tick();
    expect(fetches.calls).toHaveLength(1);

    await Promise.race([applyInvalidation(client, { targets: [{ kind: "library" }] }), tick()]);
    expect(fetches.calls).toHaveLength(1);
    fetches.calls[0]("first");
    await tick();
    expect(observer.getCurrentResult().data).toBe("first");

    void applyInvalidation(client, { targets: [{ kind: "library" }] });
    await tick();
    expect(fetches.calls).toHaveLength(2);
    void applyInvalidation(client, { targets: [{ kind: "library" }] });
    await tick();
    expect(fetches.calls).toHaveLength(3);
    // The abandoned fetch answers late; the entry shows only the newest answer.
    fetches.calls[2]("newest");
    await tick();
    fetches.calls[1]("abandoned");
    await tick();
    expect(observer.getCurrentResult().data).toBe("newest");
  });

  it("never fetches a query that is switched off", async () => {
    let calls = 0;
    observe(queryKeys.library.stats(""), () => Promise.resolve(++calls), false);
    await applyInvalidation(client, { targets: [{ kind: "library" }] });
    await refetchLibrary(client);
    await tick();
    expect(calls).toBe(0);
  });

  it("fetches nothing when the window regains focus, and still fetches while offline", async () => {
    let calls = 0;
    observe(queryKeys.library.stats("/lib"), () => Promise.resolve(++calls));
    await tick();
    focusManager.setFocused(false);
    focusManager.setFocused(true);
    await tick();
    expect(calls).toBe(1);

    onlineManager.setOnline(false);
    await applyInvalidation(client, { targets: [{ kind: "library" }] });
    await tick();
    expect(calls).toBe(2);
  });

  it("marks every library entry, and retries every fetched one even when unobserved", async () => {
    let calls = 0;
    const observed = queryKeys.library.stats("/lib");
    const unobserved = queryKeys.library.tags("/lib", filter);
    observe(observed, () => Promise.resolve(++calls));
    await client.prefetchQuery({ queryKey: unobserved, queryFn: () => Promise.resolve(++calls) });
    await tick();
    expect(calls).toBe(2);

    await markLibraryStale(client);
    // The observed entry has fetched again already; the other is only marked.
    expect(isStale(unobserved)).toBe(true);
    expect(calls).toBe(3);

    await refetchLibrary(client);
    expect(calls).toBe(5);
  });

  it("fails a query at once, keeping the data it held", async () => {
    let fail = false;
    const key = queryKeys.library.stats("/lib");
    const observer = observe(key, () =>
      fail ? Promise.reject(new Error("no_catalog")) : Promise.resolve("stats"),
    );
    await tick();
    fail = true;
    await applyInvalidation(client, { targets: [{ kind: "library" }] });
    await tick();
    const result = observer.getCurrentResult();
    expect(result.status).toBe("error");
    expect(result.data).toBe("stats");
    expect(result.failureCount).toBe(1);
  });

  it("reports a target that cannot be marked, marks the others, and leaves failed fetches to their views", async () => {
    const errorLog = vi.spyOn(console, "error").mockImplementation(() => {});
    const stats = queryKeys.library.stats("/lib");
    observe(stats, () => Promise.reject(new Error("no_catalog")));
    await tick();
    const invalidate = client.invalidateQueries.bind(client);
    const broken = new Error("cache closed");
    vi.spyOn(client, "invalidateQueries").mockImplementation((filters, options) =>
      filters?.queryKey?.[1] === "tags" ? Promise.reject(broken) : invalidate(filters, options),
    );

    await applyInvalidation(client, { targets: [{ kind: "libraryTags" }, { kind: "library" }] });
    await tick();

    expect(isStale(stats)).toBe(true);
    expect(errorLog.mock.calls).toEqual([["cannot mark the libraryTags queries stale", broken]]);
    errorLog.mockRestore();
  });
});

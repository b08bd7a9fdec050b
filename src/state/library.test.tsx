import { QueryClientProvider } from "@tanstack/solid-query";
import { render } from "solid-js/web";
import { afterEach, describe, expect, it } from "vitest";
import { SplashGate } from "../components/layout/SplashGate";
import type { AppConfig, FilteredProducerSummary } from "../lib/bindings";
import { createAppQueryClient } from "../lib/query-client";
import { installStandInBridge, reject, type StandInCall } from "../testing/stand-in-bridge";
import { useConfig, ConfigProvider, type ConfigStore } from "./config";
import {
  EMPTY_STATS,
  INITIAL_FILTER,
  LibraryProvider,
  mergeFilter,
  useLibrary,
  type LibraryStore,
} from "./library";

const settle = async (rounds = 5) => {
  for (let i = 0; i < rounds; i++) await new Promise((resolve) => setTimeout(resolve, 0));
};

const config = (syncDir: string): AppConfig => ({
  version: 1,
  credentials: null,
  syncDir,
  concurrency: 6,
  retries: 3,
  requestTimeoutMs: 25000,
  archiveJitterMs: 0,
  telemetryConsent: "denied",
  clearCacheOnExit: false,
});

const producer = (name: string, syncedCount = 0): FilteredProducerSummary => ({
  name,
  matchingObjectCount: 1,
  totalObjectCount: 1,
  downloadableCount: 2,
  syncedCount,
  totalSize: 10,
  thumbnailUrls: [],
  tags: [],
  latestUpdatedAt: null,
  hidden: false,
});

const stats = { ...EMPTY_STATS, totalObjects: 3, generatedAt: "2026-01-01T00:00:00Z" };

let dispose: (() => void) | undefined;
afterEach(() => {
  dispose?.();
  dispose = undefined;
  delete window.__quillbox;
});

async function mount(answers: Record<string, unknown>) {
  const bridge = installStandInBridge({
    config_exists: true,
    "plugin:window|show": null,
    ...answers,
  });
  let library!: LibraryStore;
  let configStore!: ConfigStore;
  const Probe = () => {
    library = useLibrary();
    configStore = useConfig();
    return null;
  };
  const client = createAppQueryClient();
  dispose = render(
    () => (
      <SplashGate>
        <QueryClientProvider client={client}>
          <ConfigProvider>
            <LibraryProvider>
              <Probe />
            </LibraryProvider>
          </ConfigProvider>
        </QueryClientProvider>
      </SplashGate>
    ),
    document.body,
  );
  await settle();
  return { bridge, library: () => library, config: () => configStore };
}

const commandsOf = (calls: StandInCall[]) =>
  calls.map((c) => c.command).filter((c) => !c.startsWith("plugin:"));

describe("library start-up", () => {
  it("fetches at once, reconciles, then refetches and starts the back-fill", async () => {
    let answerReconcile!: () => void;
    const reconciled = new Promise<never[]>((resolve) => (answerReconcile = () => resolve([])));
    const { bridge, library } = await mount({
      read_app_config: config("/lib"),
      reconcile_synced_files: reconciled,
      filtered_producers: [producer("a")],
      library_stats: stats,
      startup_backfill: null,
    });
    const beforeReconcile = commandsOf(bridge.calls);
    expect(beforeReconcile).toEqual(
      expect.arrayContaining(["filtered_producers", "library_stats", "reconcile_synced_files"]),
    );
    expect(beforeReconcile).not.toContain("startup_backfill");
    expect(library().status()).toBe("loaded");
    expect(library().stats()).toEqual(stats);
    expect(library().generatedAt()).toBe(stats.generatedAt);

    answerReconcile();
    await settle();
    const after = commandsOf(bridge.calls).slice(beforeReconcile.length);
    expect(after).toEqual(
      expect.arrayContaining(["filtered_producers", "library_stats", "startup_backfill"]),
    );
    expect(bridge.calls.find((c) => c.command === "startup_backfill")?.args).toEqual({
      syncDir: "/lib",
    });
  });

  it("shows the missing catalog as an error, then the empty library once reconciled", async () => {
    let reconciled = false;
    let answerReconcile!: () => void;
    const { library } = await mount({
      read_app_config: config("/new"),
      reconcile_synced_files: new Promise((resolve) => {
        answerReconcile = () => {
          reconciled = true;
          resolve([]);
        };
      }),
      filtered_producers: () => (reconciled ? [] : { __reject: { Database: "no_catalog" } }),
      library_stats: reject({ Database: "no_catalog" }),
      startup_backfill: null,
    });
    expect(library().status()).toBe("error");
    // in words, never the raw JSON of the back end's error value
    expect(library().errorMessage()).toBe(
      "the library could not be read: the sync folder has no catalog yet",
    );
    expect(library().stats()).toEqual(EMPTY_STATS);
    answerReconcile();
    await settle();
    expect(library().status()).toBe("empty");
    expect(library().errorMessage()).toBeNull();
  });

  it("asks nothing while no sync folder is configured", async () => {
    const { bridge, library } = await mount({ read_app_config: config("") });
    expect(commandsOf(bridge.calls)).toEqual(["config_exists", "read_app_config"]);
    expect(library().status()).toBe("loading");
    expect(library().stats()).toEqual(EMPTY_STATS);
  });

  it("reconciles again after each save, also with the same folder", async () => {
    const { bridge, config: store } = await mount({
      read_app_config: config("/lib"),
      reconcile_synced_files: [],
      filtered_producers: [],
      library_stats: stats,
      startup_backfill: null,
      write_app_config: null,
    });
    await store().updateConfig((c) => ({ ...c, clearCacheOnExit: true }));
    await settle();
    const count = (name: string) => bridge.calls.filter((c) => c.command === name).length;
    expect(count("reconcile_synced_files")).toBe(2);
    expect(count("startup_backfill")).toBe(2);
  });

  it("starts a new sync folder afresh: the old folder's producers and totals are not shown", async () => {
    let answerNew!: () => void;
    const newAnswer = new Promise((resolve) => (answerNew = () => resolve([producer("new")])));
    const { library, config: store } = await mount({
      read_app_config: config("/old"),
      reconcile_synced_files: [],
      filtered_producers: (call: StandInCall) =>
        call.args.syncDir === "/old" ? [producer("old")] : newAnswer,
      library_stats: (call: StandInCall) =>
        call.args.syncDir === "/old" ? stats : new Promise(() => {}),
      startup_backfill: null,
      write_app_config: null,
    });
    expect(library().status()).toBe("loaded");

    await store().updateConfig((c) => ({ ...c, syncDir: "/new" }));
    await settle();
    expect(library().status()).toBe("loading");
    expect(library().producers()).toEqual([]);
    expect(library().stats()).toEqual(EMPTY_STATS);

    answerNew();
    await settle();
    expect(
      library()
        .producers()
        .map((p) => p.name),
    ).toEqual(["new"]);
  });

  it("keeps the last list and marks it stale when a refetch fails", async () => {
    let fail = false;
    const { library, bridge } = await mount({
      read_app_config: config("/lib"),
      reconcile_synced_files: [],
      filtered_producers: () => (fail ? { __reject: { Database: "locked" } } : [producer("a")]),
      library_stats: stats,
      startup_backfill: null,
    });
    fail = true;
    bridge.emit("query-invalidation", { targets: [{ kind: "library" }] });
    library().retry();
    await settle();
    expect(library().status()).toBe("loaded");
    expect(library().isStaleError()).toBe(true);
    expect(
      library()
        .producers()
        .map((p) => p.name),
    ).toEqual(["a"]);
  });
});

describe("library filter and producer list", () => {
  it.each([
    [{ search: "orc" }, { ...INITIAL_FILTER, search: "orc", tags: ["t"], sort: "name" }],
    [{ sort: null }, { ...INITIAL_FILTER, tags: ["t"], sort: null }],
    [{ tags: null as unknown as string[] }, { ...INITIAL_FILTER, tags: ["t"], sort: "name" }],
    [{ showHidden: true }, { ...INITIAL_FILTER, tags: ["t"], sort: "name", showHidden: true }],
  ])("%j applied to a filter with tags and a sort", (partial, result) => {
    expect(mergeFilter({ ...INITIAL_FILTER, tags: ["t"], sort: "name" }, partial)).toEqual(result);
  });

  it("keeps each producer's entry across refetches, updated in place, re-sorted, dropped and added", async () => {
    let answer = [producer("a"), producer("b")];
    const { library } = await mount({
      read_app_config: config("/lib"),
      reconcile_synced_files: [],
      filtered_producers: () => answer,
      library_stats: stats,
      startup_backfill: null,
    });
    const [a, b] = library().producers();
    expect(a?.name).toBe("a");

    // A sync has counted b's files; the list comes back re-sorted with a new producer.
    answer = [producer("b", 2), producer("a"), producer("c")];
    library().retry();
    await settle();
    const next = library().producers();
    expect(next.map((p) => p.name)).toEqual(["b", "a", "c"]);
    expect(next[0]).toBe(b);
    expect(next[0]?.syncedCount).toBe(2);
    expect(next[1]).toBe(a);

    answer = [producer("b", 2)];
    library().retry();
    await settle();
    expect(library().producers()).toEqual([producer("b", 2)]);
    expect(library().producers()[0]).toBe(b);
  });

  it("keeps each producer's entry through searches, with the figures of the last answer", async () => {
    const whole = [producer("moon a"), producer("b"), producer("moon c")];
    let synced = 0;
    const { library } = await mount({
      read_app_config: config("/lib"),
      reconcile_synced_files: [],
      filtered_producers: (call: StandInCall) => {
        const search = (call.args.filter as { search: string }).search;
        return whole
          .filter((p) => p.name.includes(search))
          .map((p) => ({ ...p, syncedCount: synced }));
      },
      library_stats: stats,
      startup_backfill: null,
    });
    const [a, b, c] = library().producers();

    library().setFilter({ search: "moon" });
    await settle();
    expect(library().producers()).toEqual([producer("moon a"), producer("moon c")]);
    expect(library().producers()[0]).toBe(a);
    expect(library().producers()[1]).toBe(c);

    // Cleared after a search that found nothing, while a sync counted files: every entry is
    // the one it was, with the new count.
    library().setFilter({ search: "zzz" });
    await settle();
    expect(library().producers()).toEqual([]);
    synced = 1;
    library().setFilter({ search: "" });
    await settle();
    const cleared = library().producers();
    expect(cleared.map((p) => p.syncedCount)).toEqual([1, 1, 1]);
    expect(cleared[0]).toBe(a);
    expect(cleared[1]).toBe(b);
    expect(cleared[2]).toBe(c);
  });
});

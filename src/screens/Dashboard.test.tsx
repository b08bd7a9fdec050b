import { QueryClientProvider } from "@tanstack/solid-query";
import { createSignal } from "solid-js";
import { render } from "solid-js/web";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createAppQueryClient } from "../lib/query-client";
import { LibraryProvider, useLibrary, type LibraryStore } from "../state/library";
import { SyncProvider } from "../state/sync";
import { installStandInBridge, type StandInBridge } from "../testing/stand-in-bridge";
import { Dashboard, type DashboardProps } from "./Dashboard";

const producer = (name: string) => ({
  name,
  matchingObjectCount: 1,
  totalObjectCount: 1,
  downloadableCount: 2,
  syncedCount: 1,
  totalSize: 10,
  thumbnailUrls: [],
  tags: [],
  latestUpdatedAt: null,
  hidden: false,
});

let bridge: StandInBridge;
let dispose: (() => void) | undefined;

beforeEach(() => {
  vi.useFakeTimers();
  bridge = installStandInBridge({
    filtered_producers: [producer("Moon Works"), producer("abc")],
    library_stats: {
      totalObjects: 2,
      totalFiles: 4,
      totalSize: 20,
      producerCount: 2,
      syncedCount: 2,
      generatedAt: null,
    },
    filtered_tags: [
      { displayName: "dragon", normalized: "dragon", objectCount: 1, selected: false },
    ],
  });
});

afterEach(() => {
  dispose?.();
  document.body.textContent = "";
  vi.useRealTimers();
});

let library!: LibraryStore;
const [pending, setPending] = createSignal<DashboardProps["pendingProducer"]>(null);
const [syncDir, setSyncDir] = createSignal("/lib");

async function mountDashboard() {
  const root = document.createElement("div");
  document.body.append(root);
  const client = createAppQueryClient();
  setPending(null);
  setSyncDir("/lib");
  const Probe = () => {
    library = useLibrary();
    return null;
  };
  dispose = render(
    () => (
      <QueryClientProvider client={client}>
        <SyncProvider>
          <LibraryProvider syncDir={syncDir}>
            <Probe />
            <Dashboard
              rootReady
              rootReason={null}
              syncDir={syncDir()}
              pendingProducer={pending()}
              onRefreshIndex={() => {}}
              onSyncObjects={() => {}}
            />
          </LibraryProvider>
        </SyncProvider>
      </QueryClientProvider>
    ),
    root,
  );
  await vi.runAllTimersAsync();
  return root;
}

const filters = () =>
  bridge.calls.filter((c) => c.command === "filtered_producers").map((c) => c.args.filter);

function type(input: HTMLInputElement, text: string) {
  input.value = text;
  input.dispatchEvent(new InputEvent("input", { bubbles: true }));
}

describe("Dashboard filter pushes", () => {
  it("debounces typing, pushes at once on a tag, and never twice for one filter", async () => {
    const root = await mountDashboard();
    const search = root.querySelector<HTMLInputElement>("input[placeholder='Search...']")!;
    expect(filters()).toHaveLength(1);

    for (const text of ["a", "ab", "abc"]) {
      type(search, text);
      await vi.advanceTimersByTimeAsync(50);
    }
    expect(filters()).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(150);
    expect(filters().slice(1)).toEqual([
      { search: "abc", tags: [], sort: "recently-added", showHidden: null },
    ]);

    // Typed text goes with a tag chosen within the debounce, and the timer is dropped.
    type(search, "  moon ");
    [...root.querySelectorAll("button")].find((b) => b.textContent === "dragon")!.click();
    await vi.advanceTimersByTimeAsync(300);
    expect(filters().slice(2)).toEqual([
      { search: "moon", tags: ["dragon"], sort: "recently-added", showHidden: null },
    ]);

    // A sort change while a search is pending: two pushes of one value, one request.
    type(search, "moon");
    [...root.querySelectorAll("button")].find((b) => b.textContent === "A-Z")!.click();
    await vi.advanceTimersByTimeAsync(300);
    expect(filters().slice(3)).toEqual([
      { search: "moon", tags: ["dragon"], sort: "name-asc", showHidden: null },
    ]);

    // Only spaces is no search at all.
    [...root.querySelectorAll("button")].find((b) => b.textContent === "dragon")!.click();
    type(search, "   ");
    await vi.advanceTimersByTimeAsync(300);
    expect(filters().at(-1)).toEqual({ search: "", tags: [], sort: "name-asc", showHidden: null });
  });
});

describe("cached entries fetched again", () => {
  // A retry fetches every library entry again, also those of an earlier filter and of a closed
  // producer: each must ask for what its key says, not for what is on screen now.
  it("ask with their own key's folder, producer and filter", async () => {
    // Short steps only: the whole timer queue would also collect the unobserved entries.
    bridge.answers.producer_detail = [];
    const errors = vi.spyOn(console, "error").mockImplementation(() => {});
    await mountDashboard();
    setPending({ name: "Moon Works", syncFilter: "unsynced" });
    await vi.advanceTimersByTimeAsync(1000);
    library.setFilter({ search: "moon" });
    await vi.advanceTimersByTimeAsync(1000);
    document.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape" }));
    await vi.advanceTimersByTimeAsync(1000);
    expect(document.querySelector("[data-testid='side-panel']")).toBeNull();

    const argsOf = (command: string) =>
      bridge.calls.filter((c) => c.command === command).map((c) => c.args);
    const tagsBefore = argsOf("filtered_tags").length;
    const detailsBefore = argsOf("producer_detail").length;
    library.retry();
    await vi.advanceTimersByTimeAsync(1000);

    const initial = { search: "", tags: [], sort: null, showHidden: null };
    const moon = { ...initial, search: "moon" };
    expect(argsOf("filtered_tags").slice(tagsBefore)).toEqual(
      expect.arrayContaining([
        { syncDir: "/lib", filter: initial },
        { syncDir: "/lib", filter: moon },
      ]),
    );
    const details = argsOf("producer_detail").slice(detailsBefore);
    expect(details).toEqual(
      expect.arrayContaining([
        expect.objectContaining({
          producer: "Moon Works",
          filter: initial,
          syncFilter: "unsynced",
        }),
        expect.objectContaining({ producer: "Moon Works", filter: moon, syncFilter: "unsynced" }),
      ]),
    );
    expect(errors).not.toHaveBeenCalled();
    errors.mockRestore();
  });
});

describe("another sync folder", () => {
  it("shows the library loading, not the old folder's toolbar and counts, until it answers", async () => {
    const root = await mountDashboard();
    expect(root.querySelector("[data-testid='dashboard-toolbar']")).not.toBeNull();
    let answer!: (value: unknown) => void;
    bridge.answers.filtered_producers = (call: { args: Record<string, unknown> }) =>
      call.args.syncDir === "/lib"
        ? [producer("Moon Works")]
        : new Promise((resolve) => (answer = resolve));
    bridge.answers.library_stats = (call: { args: Record<string, unknown> }) =>
      call.args.syncDir === "/lib"
        ? {
            totalObjects: 2,
            totalFiles: 4,
            totalSize: 20,
            producerCount: 2,
            syncedCount: 2,
            generatedAt: null,
          }
        : new Promise(() => {});
    setSyncDir("/other");
    await vi.advanceTimersByTimeAsync(100);
    expect(root.querySelector("[data-testid='library-loading']")?.textContent).toBe(
      "Loading library…",
    );
    expect(root.querySelector("[data-testid='dashboard-toolbar']")).toBeNull();
    expect(root.querySelector("[data-testid='first-refresh']")).toBeNull();
    answer([]);
    await vi.advanceTimersByTimeAsync(100);
    expect(root.querySelector("[data-testid='library-loading']")).toBeNull();
  });
});

import { QueryClientProvider } from "@tanstack/solid-query";
import { render } from "solid-js/web";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createAppQueryClient } from "../lib/query-client";
import { LibraryProvider } from "../state/library";
import { SyncProvider } from "../state/sync";
import { installStandInBridge, type StandInBridge } from "../testing/stand-in-bridge";
import { Dashboard } from "./Dashboard";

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

async function mountDashboard() {
  const root = document.createElement("div");
  document.body.append(root);
  const client = createAppQueryClient();
  dispose = render(
    () => (
      <QueryClientProvider client={client}>
        <SyncProvider>
          <LibraryProvider syncDir={() => "/lib"}>
            <Dashboard
              rootReady
              rootReason={null}
              syncDir="/lib"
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

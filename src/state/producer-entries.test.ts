import { createComputed, createRoot } from "solid-js";
import { describe, expect, it } from "vitest";
import type { FilteredProducerSummary } from "../lib/bindings";
import { producerEntries } from "./producer-entries";

const producer = (
  name: string,
  change: Partial<FilteredProducerSummary> = {},
): FilteredProducerSummary => ({
  name,
  matchingObjectCount: 3,
  totalObjectCount: 3,
  downloadableCount: 6,
  syncedCount: 2,
  totalSize: 100,
  thumbnailUrls: [`https://cdn.example/${name}.png`],
  tags: ["fantasy"],
  latestUpdatedAt: null,
  hidden: false,
  ...change,
});

// Every read of a field by something drawn from the entries: the name and field of each rerun.
function watch(entries: FilteredProducerSummary[], fields: (keyof FilteredProducerSummary)[]) {
  const reads: string[] = [];
  for (const entry of entries) {
    for (const field of fields) {
      let first = true;
      createComputed(() => {
        const value = entry[field];
        if (Array.isArray(value)) void value.join();
        if (!first) reads.push(`${entry.name}.${field}`);
        first = false;
      });
    }
  }
  return reads;
}

describe("producer entries", () => {
  it("keeps the entry of each name an answer keeps, in the answer's order", () => {
    createRoot((dispose) => {
      const toEntries = producerEntries();
      const [a, b, c] = toEntries([producer("a"), producer("b"), producer("c")]);
      // A search that keeps b and c, then the whole list again, re-sorted.
      const narrowed = toEntries([producer("c"), producer("b")]);
      expect(narrowed[0]).toBe(c);
      expect(narrowed[1]).toBe(b);
      const whole = toEntries([producer("b"), producer("a"), producer("c")]);
      expect(whole.map((p) => p.name)).toEqual(["b", "a", "c"]);
      expect(whole[0]).toBe(b);
      expect(whole[2]).toBe(c);
      // a left the list with the search and comes back with new figures, in the same entry.
      expect(whole[1]).toBe(a);
      expect(toEntries([])).toEqual([]);
      expect(toEntries([producer("a", { syncedCount: 5 })])[0]).toBe(a);
      expect(a.syncedCount).toBe(5);
      dispose();
    });
  });

  it("writes only the fields that changed, and subscribers see the new figures", () => {
    const cases: {
      change: Partial<FilteredProducerSummary>;
      rerun: string[];
    }[] = [
      { change: {}, rerun: [] },
      // Arrays of the same items are the same value, though each answer brings new ones.
      { change: { thumbnailUrls: ["https://cdn.example/a.png"], tags: ["fantasy"] }, rerun: [] },
      { change: { syncedCount: 6 }, rerun: ["a.syncedCount"] },
      { change: { thumbnailUrls: [] }, rerun: ["a.thumbnailUrls"] },
      {
        change: { matchingObjectCount: 1, tags: ["fantasy", "terrain"] },
        rerun: ["a.matchingObjectCount", "a.tags"],
      },
    ];
    for (const { change, rerun } of cases) {
      createRoot((dispose) => {
        const toEntries = producerEntries();
        const [a, b] = toEntries([producer("a"), producer("b")]);
        const reads = watch(
          [a, b],
          ["name", "syncedCount", "matchingObjectCount", "thumbnailUrls", "tags"],
        );
        const next = toEntries([producer("a", change), producer("b")]);
        expect(next[0], JSON.stringify(change)).toBe(a);
        expect(next[1]).toBe(b);
        expect(reads, JSON.stringify(change)).toEqual(rerun);
        expect(a).toEqual(producer("a", change));
        dispose();
      });
    }
  });

  it("never writes into the answers it is given", () => {
    createRoot((dispose) => {
      const toEntries = producerEntries();
      const first = [producer("a")];
      const copy = structuredClone(first);
      toEntries(first);
      toEntries([producer("a", { syncedCount: 6, thumbnailUrls: [] })]);
      expect(first).toEqual(copy);
      dispose();
    });
  });

  it("gives a name listed twice an entry for each place", () => {
    createRoot((dispose) => {
      const toEntries = producerEntries();
      const [a] = toEntries([producer("a")]);
      const twice = toEntries([producer("a"), producer("a", { syncedCount: 6 })]);
      expect(twice[0]).toBe(a);
      expect(twice[1]).not.toBe(a);
      expect(twice.map((p) => p.syncedCount)).toEqual([2, 6]);
      dispose();
    });
  });

  it("keeps no more names than its longest answer, giving up those answered longest ago", () => {
    createRoot((dispose) => {
      const toEntries = producerEntries();
      const list = (...names: string[]) => names.map((name) => producer(name));
      const [a, b, c] = toEntries(list("a", "b", "c"));
      // A search, then what another sync folder lists: c was answered after a and b.
      toEntries(list("c"));
      const [d, e] = toEntries(list("d", "e"));
      const again = toEntries(list("e", "d", "c", "b", "a"));
      expect(again.slice(0, 3)).toEqual([e, d, c]);
      expect(again[0]).toBe(e);
      expect(again[1]).toBe(d);
      expect(again[2]).toBe(c);
      expect(again[3]).not.toBe(b);
      expect(again[4]).not.toBe(a);
      expect(again[4]).toEqual(producer("a"));

      // A thousand names that come once each, after a list of five: the last five are kept.
      const five = toEntries(list("p", "q", "r", "s", "t"));
      const once = Array.from({ length: 1000 }, (_, i) => toEntries(list(`gone ${i}`))[0]);
      const back = toEntries(list("gone 999", "gone 998", "gone 997", "gone 996", "gone 995"));
      back.forEach((entry, k) => expect(entry).toBe(once[999 - k]));
      expect(toEntries(list("p"))[0]).not.toBe(five[0]);
      dispose();
    });
  });
});

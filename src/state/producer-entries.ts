// The producer list as one entry per producer name. An answer reuses the entry of every name it
// has seen lately and writes only the fields that changed into it, so whatever was drawn from an
// entry (a card, with its thumbnail cycle) stays and shows the new figures. Only new and changed
// producers cost anything: an answer of a thousand producers is never walked into a store.
import { createStore, unwrap, type SetStoreFunction } from "solid-js/store";
import type { FilteredProducerSummary } from "../lib/bindings";

type Field = keyof FilteredProducerSummary;

interface Entry {
  summary: FilteredProducerSummary;
  setSummary: SetStoreFunction<FilteredProducerSummary>;
  /** The object under the store, read to compare without subscribing to its fields. */
  current: FilteredProducerSummary;
}

function sameValue(a: unknown, b: unknown): boolean {
  if (a === b) return true;
  if (!Array.isArray(a) || !Array.isArray(b) || a.length !== b.length) return false;
  return a.every((item, i) => item === b[i]);
}

/** Returns the function that turns each answer into the list of entries. */
export function producerEntries(): (
  answer: readonly FilteredProducerSummary[],
) => FilteredProducerSummary[] {
  // Names seen, also those the current search leaves out: clearing a search that found nothing
  // then compares a thousand producers instead of building a thousand entries. Kept in the order
  // they were last answered, and no more of them than the longest answer held: names that
  // stopped coming (another sync folder, a producer gone) give way to the newer ones.
  const kept = new Map<string, Entry>();
  let limit = 0;
  return (answer) => {
    // A name given twice gets an entry for each place, as the list has two places.
    const taken = new Set<string>();
    const entries = answer.map((summary) => {
      let entry = taken.has(summary.name) ? undefined : kept.get(summary.name);
      if (!entry) {
        // A copy of its own: the store writes into the object it holds, and the answer belongs
        // to the query cache.
        const [store, setStore] = createStore({ ...summary });
        entry = { summary: store, setSummary: setStore, current: unwrap(store) };
      } else {
        for (const field of Object.keys(summary) as Field[]) {
          if (!sameValue(entry.current[field], summary[field])) {
            entry.setSummary(field, summary[field]);
          }
        }
      }
      if (!taken.has(summary.name)) {
        kept.delete(summary.name);
        kept.set(summary.name, entry);
      }
      taken.add(summary.name);
      return entry.summary;
    });
    limit = Math.max(limit, taken.size);
    for (const name of kept.keys()) {
      if (kept.size <= limit) break;
      kept.delete(name);
    }
    return entries;
  };
}

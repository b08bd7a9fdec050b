// The sidebar's list of producers with files still to download.
import { createMemo, Show } from "solid-js";
import type { FilteredProducerSummary } from "../../lib/bindings";
import { VirtualRows } from "../layout/VirtualRows";
import { Button } from "../ui/Button";
import { missingProducers } from "./log-rows";

// A row: one line of small text with 4 px above and below.
const ROW_HEIGHT_PX = 24;

export interface MissingBreakdownProps {
  producers: FilteredProducerSummary[];
  // Why the library cannot be synced or read: said instead of "All synced".
  problem: string | null;
  // Until the folder check and the library have answered, nothing is said.
  settled: boolean;
  onNavigate: (name: string) => void;
  onSync: () => void;
  syncDisabled: boolean;
  syncDisabledReason: string | null;
}

export function MissingBreakdown(props: MissingBreakdownProps) {
  const missing = createMemo(() => missingProducers(props.producers));
  return (
    <>
      <Show when={props.problem}>
        {(problem) => (
          <div class="mb-2 flex items-start gap-2 text-sm font-medium">
            <span class="text-warning" aria-hidden="true">
              {"\u25CF"}
            </span>
            <span
              class="text-foreground-secondary text-xs break-words"
              data-testid="library-problem"
            >
              {problem()}
            </span>
          </div>
        )}
      </Show>
      <Show
        when={missing().producers.length > 0}
        fallback={
          <Show when={props.settled && !props.problem}>
            <div class="flex items-center gap-2 text-sm font-medium" data-testid="all-synced">
              <span class="text-success">{"\u25CF"}</span>
              <span class="text-foreground">All synced</span>
            </div>
          </Show>
        }
      >
        <div class="flex flex-col gap-2" data-testid="missing-breakdown">
          <div class="flex items-center gap-2">
            <span class="text-warning font-mono text-lg font-bold transition-colors duration-500">
              {missing().total}
            </span>
            <span class="text-foreground-muted text-xs tracking-wider uppercase">
              {missing().total === 1 ? "unsynced file" : "unsynced files"}
            </span>
            <div class="ml-auto">
              <Button
                disabled={props.syncDisabled}
                title={
                  props.syncDisabled && props.syncDisabledReason
                    ? props.syncDisabledReason
                    : undefined
                }
                onClick={() => props.onSync()}
              >
                sync
              </Button>
            </div>
          </div>
          {/* Only the rows in reach exist: a library can have a thousand producers to list, and
            the list is drawn anew whenever the library's filter changes. */}
          <VirtualRows count={missing().producers.length} rowHeight={ROW_HEIGHT_PX}>
            {(i) => (
              <Show when={missing().producers[i]}>
                {(producer) => (
                  <button
                    type="button"
                    class="hover:bg-surface-hover focus-visible:ring-primary/30 focus-visible:ring-offset-surface-raised flex h-full w-full items-center gap-2 rounded px-1.5 py-1 text-left text-xs focus-visible:ring-2 focus-visible:ring-offset-1 focus-visible:outline-none"
                    onClick={() => props.onNavigate(producer().name)}
                  >
                    <span class="text-foreground-muted min-w-0 flex-1 truncate">
                      {producer().name}
                    </span>
                    <span class="text-foreground-secondary font-mono">
                      {producer().unsyncedCount}
                    </span>
                  </button>
                )}
              </Show>
            )}
          </VirtualRows>
        </div>
      </Show>
    </>
  );
}

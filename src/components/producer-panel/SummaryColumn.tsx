// The producer's own column, the root of the panel: its picture, the sync filter, its counts and
// the list of its packs, each opening its pack's column.
import { onCleanup, Show, type Accessor } from "solid-js";
import type { FilteredProducerSummary, ProducerDetailObject, SyncFilter } from "../../lib/bindings";
import { formatSize } from "../../lib/formatting";
import type { PanelEntry } from "../../lib/library-types";
import { usePanelKey, usePanelStack } from "../layout/PanelStack";
import { VirtualRows } from "../layout/VirtualRows";
import { Button } from "../ui/Button";
import { SegmentedControl } from "../ui/SegmentedControl";
import { Hero } from "./Hero";
import { PackRow } from "./PackRow";
import { isFullySynced, SYNC_IN_PROGRESS } from "./producer-detail";

export const SYNC_FILTER_OPTIONS: { value: SyncFilter; label: string }[] = [
  { value: "all", label: "All" },
  { value: "synced", label: "Synced" },
  { value: "unsynced", label: "Unsynced" },
];

// A pack row and the space under it.
const PACK_ROW_HEIGHT = 54;

export function SummaryColumn(props: {
  producer: FilteredProducerSummary;
  heroThumbnailUrl: string | null;
  groups: Accessor<readonly ProducerDetailObject[]>;
  syncFilter: SyncFilter;
  onSyncFilter: (filter: SyncFilter) => void;
  runActive: boolean;
  onSyncObjects: (ids: string[]) => void;
}) {
  const stack = usePanelStack();
  const key = usePanelKey();
  const hasUnsynced = () => props.producer.syncedCount < props.producer.downloadableCount;
  const from: PanelEntry = { type: "summary" };
  const packEntry = (i: number): PanelEntry => ({
    type: "pack-detail",
    objectId: props.groups()[i]!.objectId,
  });

  stack.registerList(key, {
    itemCount: () => props.groups().length,
    activateItem: (i) => stack.push(packEntry(i), from),
    previewAt: (i) => (i < props.groups().length ? packEntry(i) : null),
  });
  onCleanup(() => stack.registerList(key, null));

  const syncAll = () => {
    const ids = props
      .groups()
      .filter((g) => g.syncedCount < g.fileCount)
      .map((g) => g.objectId);
    if (ids.length > 0) props.onSyncObjects(ids);
  };

  return (
    <div
      class="styled-scrollbar flex h-full flex-col gap-3 overflow-y-auto px-4 pb-4"
      data-testid="summary-column"
    >
      <Hero
        name={props.producer.name}
        url={props.heroThumbnailUrl ?? props.producer.thumbnailUrls[0] ?? null}
      />
      <div class="flex justify-center">
        <SegmentedControl
          options={SYNC_FILTER_OPTIONS}
          value={props.syncFilter}
          onChange={props.onSyncFilter}
        />
      </div>
      <div class="flex items-center justify-between gap-2">
        <h2 class="font-display text-foreground truncate text-lg font-semibold">
          {props.producer.name}
        </h2>
        <Show when={hasUnsynced()}>
          <Button
            disabled={props.runActive}
            title={props.runActive ? SYNC_IN_PROGRESS : undefined}
            onClick={syncAll}
          >
            sync
          </Button>
        </Show>
      </div>
      <div class="text-foreground-muted font-mono text-xs" data-testid="summary-counts">
        <Show
          when={hasUnsynced() && props.syncFilter === "all"}
          fallback={
            <span classList={{ "text-warning": props.syncFilter === "unsynced" }}>
              {`${props.groups().length} packs`}
            </span>
          }
        >
          <span class="text-warning">
            {props.groups().filter(isFullySynced).length}/{props.groups().length}
          </span>{" "}
          packs
        </Show>
        {" · "}
        {formatSize(props.producer.totalSize)}
      </div>
      <Show when={props.groups().length > 0}>
        <div data-testid="pack-list">
          <VirtualRows
            count={props.groups().length}
            rowHeight={PACK_ROW_HEIGHT}
            revealIndex={stack.highlightedIndex(key)}
          >
            {(i) => (
              <Show when={props.groups()[i]}>
                {(group) => (
                  <PackRow
                    group={group()}
                    highlighted={stack.highlightedIndex(key) === i}
                    onOpen={() => stack.push(packEntry(i), from, { cursorAt: i })}
                  />
                )}
              </Show>
            )}
          </VirtualRows>
        </div>
      </Show>
    </div>
  );
}

// The dashboard's search box, sort control, count and tag pills.
import { For, Show } from "solid-js";
import { Button } from "../components/ui/Button";
import { SegmentedControl } from "../components/ui/SegmentedControl";

export type DashboardSortField =
  "recently-added" | "recently-updated" | "name-asc" | "name-desc" | "packs";

export const SORT_OPTIONS: { value: DashboardSortField; label: string }[] = [
  { value: "recently-added", label: "Added" },
  { value: "recently-updated", label: "Updated" },
  { value: "name-asc", label: "A-Z" },
  { value: "name-desc", label: "Z-A" },
  { value: "packs", label: "Packs" },
];

export interface DashboardToolbarProps {
  search: string;
  onSearch: (text: string) => void;
  sort: DashboardSortField;
  onSort: (sort: DashboardSortField) => void;
  filteredCount: number;
  totalCount: number;
  tags: string[];
  selectedTags: ReadonlySet<string>;
  onToggleTag: (tag: string) => void;
  onClearFilters?: () => void;
  hasActiveFilter?: boolean;
}

export function DashboardToolbar(props: DashboardToolbarProps) {
  return (
    <div class="flex flex-col gap-2" data-testid="dashboard-toolbar">
      <div class="flex items-center gap-3">
        <div class="relative w-72 max-w-full">
          <label for="library-search" class="sr-only">
            Search the library
          </label>
          <input
            id="library-search"
            type="text"
            placeholder="Search..."
            value={props.search}
            onInput={(event) => props.onSearch(event.currentTarget.value)}
            class="bg-surface-overlay border-border-muted text-foreground placeholder:text-foreground-muted focus:border-border-emphasis w-full rounded-md border py-1.5 pr-7 pl-3 text-sm outline-none"
          />
          <Show when={props.search !== ""}>
            <button
              type="button"
              aria-label="Clear search"
              class="text-foreground-muted hover:text-foreground absolute top-1/2 right-2 -translate-y-1/2 text-sm leading-none"
              onClick={() => props.onSearch("")}
            >
              {"\u00d7"}
            </button>
          </Show>
        </div>
        <SegmentedControl options={SORT_OPTIONS} value={props.sort} onChange={props.onSort} />
        <div class="ml-auto flex items-center gap-3">
          <Show when={props.hasActiveFilter && props.onClearFilters}>
            <Button variant="secondary" onClick={() => props.onClearFilters?.()}>
              clear
            </Button>
          </Show>
          <span
            data-testid="producer-count"
            class="text-foreground-secondary min-w-[3.5rem] text-right font-mono text-sm tabular-nums"
          >
            {props.filteredCount}/{props.totalCount}
          </span>
        </div>
      </div>
      <Show when={props.tags.length > 0}>
        <div class="flex flex-wrap gap-1.5" data-testid="tag-pills">
          <For each={props.tags}>
            {(tag) => {
              const selected = () => props.selectedTags.has(tag);
              return (
                <button
                  type="button"
                  aria-pressed={selected()}
                  class="rounded-full px-2.5 py-0.5 text-xs transition-colors duration-150"
                  classList={{
                    "bg-primary/20 text-primary": selected(),
                    "bg-surface-raised text-foreground-muted hover:text-foreground": !selected(),
                  }}
                  onClick={() => props.onToggleTag(tag)}
                >
                  {tag}
                </button>
              );
            }}
          </For>
        </div>
      </Show>
    </div>
  );
}

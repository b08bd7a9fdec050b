// The library as a grid of producer cards under a sticky toolbar, with the side panel that opens
// one producer. Filtering, sorting and counting are the back end's; the dashboard pushes the
// user's choices into the library store and renders what comes back.
import { keepPreviousData, useQuery } from "@tanstack/solid-query";
import {
  createEffect,
  createMemo,
  createSignal,
  Match,
  on,
  onCleanup,
  Show,
  Switch,
  type JSX,
} from "solid-js";
import { ProducerCard, producerCardHeight } from "../components/ProducerCard";
import { ProducerPanel } from "../components/producer-panel/ProducerPanel";
import { VirtualGrid } from "../components/layout/VirtualGrid";
import { SidePanel } from "../components/layout/SidePanel";
import { Button } from "../components/ui/Button";
import { commands, type FilteredTagEntry, type SyncFilter } from "../lib/bindings";
import { computeWideIndices } from "../lib/card-layout";
import { unwrapResult } from "../lib/command-client";
import { queryKeys } from "../lib/query-keys";
import { useLibrary } from "../state/library";
import { useSync } from "../state/sync";
import { DashboardToolbar, type DashboardSortField } from "./DashboardToolbar";

export interface DashboardProps {
  pendingProducer?: { name: string; syncFilter?: SyncFilter } | null;
  onRefreshIndex: () => void;
  rootReady: boolean;
  rootReason: string | null;
  syncDir: string;
  onCancel?: () => void;
  cancelling?: boolean;
  onSyncObjects: (objectIds: string[]) => void;
}

export const SEARCH_DEBOUNCE_MS = 150;
const PANEL_REST_WIDTH = "28rem";
// Columns of at least 16rem with 1rem between cards.
const CARD_MIN_WIDTH_PX = 256;
const GRID_GAP_PX = 16;
const WARNING_SIGN = "\u26a0";

function bannerDetail(reason: string | null, syncDir: string): string {
  switch (reason) {
    case "missing_sync_dir":
      return "No sync directory configured. Open Settings to choose one.";
    case "sync_dir_mismatch":
      return "Configured sync directory mismatch. Reload settings and retry.";
    case "sync_dir_unreadable":
      return `${syncDir} is not readable. Check permissions.`;
    case "sync_dir_unwritable":
      return `${syncDir} cannot be written to. Check permissions.`;
    case "sync_dir_not_directory":
      return `${syncDir} is not a directory.`;
    default:
      return `${syncDir} is not accessible. Check that the volume is mounted.`;
  }
}

export function Dashboard(props: DashboardProps) {
  const library = useLibrary();
  const sync = useSync();
  const [search, setSearch] = createSignal("");
  const [sort, setSort] = createSignal<DashboardSortField>("recently-added");
  const [selectedTags, setSelectedTags] = createSignal<ReadonlySet<string>>(new Set());
  const [selected, setSelected] = createSignal<string | null>(null);
  const [heroUrl, setHeroUrl] = createSignal<string | null>(null);
  const [panelWidth, setPanelWidth] = createSignal(PANEL_REST_WIDTH);
  const [initialSyncFilter, setInitialSyncFilter] = createSignal<SyncFilter>("all");

  const hasActiveFilter = () => search().trim() !== "" || selectedTags().size > 0;

  let searchTimer: ReturnType<typeof setTimeout> | undefined;
  onCleanup(() => clearTimeout(searchTimer));
  const pushFilter = () =>
    library.setFilter({ search: search().trim(), tags: [...selectedTags()], sort: sort() });
  createEffect(
    on(
      search,
      () => {
        clearTimeout(searchTimer);
        searchTimer = setTimeout(pushFilter, SEARCH_DEBOUNCE_MS);
      },
      { defer: true },
    ),
  );
  createEffect(
    on(
      selectedTags,
      () => {
        clearTimeout(searchTimer);
        pushFilter();
      },
      { defer: true },
    ),
  );
  createEffect(on(sort, pushFilter, { defer: true }));

  const toggleTag = (tag: string) =>
    setSelectedTags((current) => {
      const next = new Set(current);
      if (next.has(tag)) next.delete(tag);
      else next.add(tag);
      return next;
    });
  const clearFilters = () => {
    setSearch("");
    setSelectedTags(new Set<string>());
  };

  const tagQuery = useQuery(() => ({
    queryKey: queryKeys.library.tags(props.syncDir, library.filter()),
    // Reads its key alone: a retry may fetch an entry of an earlier filter again.
    queryFn: ({ queryKey: [, , syncDir, filter] }): Promise<FilteredTagEntry[]> =>
      commands.filteredTags(syncDir, filter).then(unwrapResult),
    enabled: props.syncDir !== "" && library.status() === "loaded",
    placeholderData: keepPreviousData,
  }));
  // The last pills stay while the query cannot run (an empty result, for example).
  const [tags, setTags] = createSignal<string[]>([]);
  createEffect(() => {
    if (tagQuery.isError && !tagQuery.data) setTags([]);
    else if (tagQuery.data) setTags(tagQuery.data.map((tag) => tag.displayName));
  });

  const wide = createMemo(() => computeWideIndices(library.producers().map((p) => p.name)));
  const selectedSummary = createMemo(() => {
    const name = selected();
    return name === null ? undefined : library.producers().find((p) => p.name === name);
  });
  const panelOpen = () => selectedSummary() !== undefined;
  // The producer the panel showed last, whose card takes focus back when the panel closes.
  let lastShown: string | null = null;
  createEffect(() => {
    const name = selectedSummary()?.name;
    if (name !== undefined) lastShown = name;
  });

  createEffect(
    on(
      () => props.pendingProducer,
      (pending) => {
        if (!pending) return;
        setHeroUrl(null);
        setInitialSyncFilter(pending.syncFilter ?? "all");
        setSelected(pending.name);
      },
    ),
  );

  const openFromCard = (name: string, url: string | null) => {
    setInitialSyncFilter("all");
    setHeroUrl(url);
    setSelected(name);
  };
  const dismiss = () => {
    setSelected(null);
    setPanelWidth(PANEL_REST_WIDTH);
  };

  return (
    <div class="relative h-full" data-testid="dashboard">
      {/* Opaque, so the browser scrolls it as one composited layer instead of repainting it. */}
      <div
        class="styled-scrollbar bg-surface isolate h-full overflow-y-auto outline-none"
        data-testid="dashboard-scroll"
        tabindex="-1"
        style={{ "pointer-events": panelOpen() ? "none" : undefined }}
      >
        <Show when={!props.rootReady}>
          <div
            class="border-warning/30 bg-warning-muted mx-auto mt-2 flex w-[92%] items-start gap-3 rounded-md border px-4 py-3"
            data-testid="root-banner"
          >
            <span class="text-warning">{WARNING_SIGN}</span>
            <div class="flex flex-col">
              <span class="text-foreground text-sm font-semibold">
                {props.rootReason === "sync_dir_unwritable"
                  ? "Sync directory is read-only"
                  : "Sync directory not found"}
              </span>
              <span class="text-foreground-secondary text-xs">
                {bannerDetail(props.rootReason, props.syncDir)}
              </span>
            </div>
          </div>
        </Show>
        <Switch
          fallback={
            <FirstRefresh
              rootReady={props.rootReady}
              active={sync.isActive()}
              onRefresh={props.onRefreshIndex}
              onCancel={props.onCancel}
              cancelling={!!props.cancelling}
            />
          }
        >
          <Match when={library.status() === "error"}>
            <div
              class="flex flex-col items-center justify-center gap-3"
              style={{ "min-height": "calc(100vh - var(--spacing-drag))" }}
              data-testid="library-error"
            >
              <h1 class="font-display text-foreground text-3xl font-bold">quillbox</h1>
              <div class="bg-error-muted text-error flex items-center gap-2 rounded-full px-3 py-1 text-xs">
                <span aria-label="Error">{"\u2715"}</span>
                <span>Could not load library data</span>
              </div>
              <span class="text-foreground-muted text-xs">{library.errorMessage()}</span>
              <Button onClick={() => library.retry()}>retry</Button>
            </div>
          </Match>
          {/* A folder's first answer is on its way (a folder chosen after start-up; at start-up the
              splash covers this). */}
          <Match when={library.status() === "loading" && props.syncDir !== ""}>
            <div
              class="flex items-center justify-center"
              style={{ "min-height": "calc(100vh - var(--spacing-drag))" }}
              data-testid="library-loading"
            >
              <span class="text-foreground-muted text-sm">Loading library…</span>
            </div>
          </Match>
          <Match when={library.stats().producerCount > 0}>
            {/* Behind an open panel the grid is dimmed and blurred already; the toolbar's own blur
                would only make the browser blur it again in every frame the panel draws. */}
            <div
              class="bg-surface/80 sticky top-0 z-10 mx-auto w-[92%] rounded-lg px-3 py-2"
              classList={{ "backdrop-blur-md": !panelOpen() }}
            >
              <DashboardToolbar
                search={search()}
                onSearch={setSearch}
                sort={sort()}
                onSort={setSort}
                filteredCount={library.producers().length}
                totalCount={library.stats().producerCount}
                tags={tags()}
                selectedTags={selectedTags()}
                onToggleTag={toggleTag}
                onClearFilters={clearFilters}
                hasActiveFilter={hasActiveFilter()}
              />
            </div>
            <Show when={library.isStaleError()}>
              <div class="text-warning mx-auto w-[92%] px-3 font-mono text-xs" data-testid="stale">
                {WARNING_SIGN} data may be stale
              </div>
            </Show>
            <Show when={library.producers().length === 0 && hasActiveFilter()}>
              <div class="flex flex-col items-center gap-3 py-16" data-testid="empty-result">
                <span class="text-foreground-muted text-sm">
                  Nothing here — try different keywords or fewer tags.
                </span>
                <Button variant="secondary" onClick={clearFilters}>
                  clear filters
                </Button>
              </div>
            </Show>
            {/* Stays while a search finds nothing, so the next answer only moves cards. */}
            <div
              class="mx-auto w-[92%] py-4"
              classList={{ hidden: library.producers().length === 0 }}
            >
              <VirtualGrid
                testId="producer-grid"
                items={library.producers()}
                wide={wide()}
                minColumnWidth={CARD_MIN_WIDTH_PX}
                gap={GRID_GAP_PX}
                cardHeight={producerCardHeight}
              >
                {(producer, _, isWide, returning) => (
                  <CardEntrance played={returning}>
                    <ProducerCard
                      name={producer.name}
                      status={
                        producer.syncedCount === producer.downloadableCount ? "success" : "warning"
                      }
                      objectCount={producer.matchingObjectCount}
                      syncedCount={producer.syncedCount}
                      totalSyncable={producer.downloadableCount}
                      thumbnailUrls={producer.thumbnailUrls}
                      wide={isWide()}
                      onClick={(url) => openFromCard(producer.name, url)}
                    />
                  </CardEntrance>
                )}
              </VirtualGrid>
            </div>
          </Match>
        </Switch>
      </div>
      {/* Dims the grid behind an open panel: half the colour under the grid laid over it looks as
          the grid at half opacity does, without the browser drawing the grid apart and blending
          it in every frame anything above it changes. The grid is isolated, so its sticky
          toolbar stays under the veil. */}
      <div
        class="bg-surface pointer-events-none absolute inset-0"
        data-testid="dashboard-dim"
        style={{ opacity: panelOpen() ? 0.5 : 0, transition: "opacity 200ms" }}
      />
      <SidePanel
        open={panelOpen()}
        width={panelWidth()}
        onDismiss={dismiss}
        label={selectedSummary()?.name}
        returnFocus={() => returnFocusAfterPanel(lastShown)}
      >
        <Show when={selectedSummary()} keyed={false}>
          {(summary) => (
            <ProducerPanel
              producer={summary()}
              heroThumbnailUrl={heroUrl()}
              initialSyncFilter={initialSyncFilter()}
              onClose={dismiss}
              onWidthChange={setPanelWidth}
              onSyncObjects={props.onSyncObjects}
              syncDir={props.syncDir}
            />
          )}
        </Show>
      </SidePanel>
    </div>
  );
}

// The card of the producer that was open when it is still drawn (the grid is virtual), else the
// search box, else the grid's scroll area.
function returnFocusAfterPanel(producer: string | null): HTMLElement | null {
  const cards = document.querySelectorAll<HTMLElement>("[data-testid='producer-card']");
  const card = [...cards].find((element) => element.dataset.producer === producer);
  return (
    card ??
    document.querySelector<HTMLElement>("#library-search") ??
    document.querySelector<HTMLElement>("[data-testid='dashboard-scroll']")
  );
}

// Plays the cards' entry animation. Its end state is the card's own look, so the animation is
// dropped once it has played: a finished animation that still holds its end keeps every card on
// a compositing layer of its own, which costs each scrolled frame. A card that the grid discarded
// out of reach and creates again as it is scrolled back has played it already.
function CardEntrance(props: { played: boolean; children: JSX.Element }) {
  const [entering, setEntering] = createSignal(!props.played);
  return (
    <div
      classList={{ "card-enter": entering() }}
      onAnimationEnd={(event) => {
        if (event.target === event.currentTarget) setEntering(false);
      }}
    >
      {props.children}
    </div>
  );
}

function FirstRefresh(props: {
  rootReady: boolean;
  active: boolean;
  onRefresh: () => void;
  onCancel?: () => void;
  cancelling: boolean;
}) {
  const layer = (visible: boolean) => ({
    opacity: visible ? 1 : 0,
    transition: visible ? "opacity 200ms ease-in 200ms" : "opacity 200ms ease-out",
    "pointer-events": visible ? undefined : ("none" as const),
    "grid-area": "1 / 1",
  });
  return (
    <div
      class="mx-auto flex max-w-xl flex-col items-center gap-6 px-6"
      style={{ "padding-top": "25vh" }}
      data-testid="first-refresh"
    >
      <h1 class="font-display text-foreground text-3xl font-bold">quillbox</h1>
      <div class="grid">
        <div class="flex flex-col items-center gap-4 text-center" style={layer(!props.active)}>
          <p class="text-foreground-secondary text-sm">
            First, let's refresh your catalogue. This checks MyMiniFactory and updates what’s
            available in your collection.
          </p>
          <p class="text-foreground-secondary text-sm">
            To access your library, you’ll need a standard MyMiniFactory username and password
            login. Social logins like Google or Facebook won’t work unfortunately. If you’re
            currently using a social login, set a password on your MyMiniFactory account before
            continuing.
          </p>
          <p class="text-foreground-secondary text-sm">
            Your password is only ever used to communicate securely with MyMiniFactory’s servers and
            is saved locally in your system keychain.
          </p>
          <Button disabled={!props.rootReady} onClick={props.onRefresh}>
            refresh
          </Button>
        </div>
        <div class="flex flex-col items-center justify-center gap-3" style={layer(props.active)}>
          {/* An endless animation under opacity 0 is still drawn every frame: it turns only
              while it is seen. */}
          <span
            class="border-border border-t-primary size-6 rounded-full border-2"
            classList={{ "animate-spin": props.active }}
          />
          <span class="text-foreground-secondary text-sm">Fetching library…</span>
          <Show when={props.onCancel}>
            <Button
              variant="secondary"
              disabled={props.cancelling}
              onClick={() => props.onCancel?.()}
            >
              {props.cancelling ? "cancelling…" : "cancel"}
            </Button>
          </Show>
        </div>
      </div>
    </div>
  );
}

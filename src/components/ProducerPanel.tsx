// One producer in the side panel: a column stack whose root is the producer's summary (hero,
// sync filter, counts, packs), with a pack's files, an archive's folders and a file's preview
// opening to its left.
import { keepPreviousData, useQuery } from "@tanstack/solid-query";
import {
  createEffect,
  createMemo,
  createSignal,
  For,
  on,
  onCleanup,
  Show,
  type Accessor,
  type JSX,
} from "solid-js";
import {
  commands,
  type FilteredProducerSummary,
  type ProducerDetailFile,
  type ProducerDetailObject,
  type SyncFilter,
} from "../lib/bindings";
import { unwrapResult } from "../lib/command-client";
import { folderTreeOf } from "../lib/folder-tree";
import { formatSize } from "../lib/formatting";
import {
  archiveListing,
  isArchiveKind,
  lastSegment,
  localFilePath,
  packFolderPath,
  packTitle,
  type ExtractedFile,
  type PanelEntry,
} from "../lib/library-types";
import { firstLetter, monogramColor, packInitials } from "../lib/monogram-color";
import { queryKeys } from "../lib/query-keys";
import { httpsImageUrl } from "../lib/safe-url";
import { useLibrary } from "../state/library";
import { useSync } from "../state/sync";
import {
  ArchiveContentsPanel,
  FolderContentsPanel,
  FolderListing,
  LISTING_ROW_PX,
} from "./ArchiveContentsPanel";
import { FilePreviewPanel } from "./FilePreviewPanel";
import { PanelStack, usePanelKey, usePanelStack } from "./layout/PanelStack";
import { VirtualRows } from "./layout/VirtualRows";
import { Button } from "./ui/Button";
import { SegmentedControl } from "./ui/SegmentedControl";

export const SYNC_FILTER_OPTIONS: { value: SyncFilter; label: string }[] = [
  { value: "all", label: "All" },
  { value: "synced", label: "Synced" },
  { value: "unsynced", label: "Unsynced" },
];

export interface ProducerPanelProps {
  producer: FilteredProducerSummary;
  heroThumbnailUrl: string | null;
  initialSyncFilter: SyncFilter;
  onClose: () => void;
  onWidthChange: (width: string) => void;
  onSyncObjects: (objectIds: string[]) => void;
  /** The configured sync folder (the empty text when none). */
  syncDir: string;
}

const SYNC_IN_PROGRESS = "Sync in progress";
// A pack row and the space under it.
const PACK_ROW_HEIGHT = 54;

// The query's result is kept in a store, which would walk and copy a plain answer of thousands of
// packs, taking longer than drawing them; it leaves an object of a class of its own alone.
class DetailAnswer {
  constructor(readonly objects: ProducerDetailObject[]) {}
}

function sameGroup(a: ProducerDetailObject, b: ProducerDetailObject): boolean {
  return JSON.stringify(a) === JSON.stringify(b);
}

function isFullySynced(group: ProducerDetailObject): boolean {
  return group.syncedCount === group.fileCount;
}

function isNavigable(file: ProducerDetailFile): boolean {
  return isArchiveKind(file.kind) && file.synced && archiveListing(file.kind).length > 0;
}

export function ProducerPanel(props: ProducerPanelProps) {
  const library = useLibrary();
  const sync = useSync();
  const syncDir = () => props.syncDir;
  const [syncFilter, setSyncFilter] = createSignal<SyncFilter>(props.initialSyncFilter);
  createEffect(on(() => props.initialSyncFilter, setSyncFilter, { defer: true }));

  const detail = useQuery(() => ({
    queryKey: queryKeys.library.producerDetail(
      syncDir(),
      props.producer.name,
      syncFilter(),
      library.filter(),
    ),
    // Reads its key alone: the entry outlives this panel and may be fetched again after it
    // closed, or for a filter that is no longer current.
    queryFn:
      syncDir() === ""
        ? undefined
        : ({ queryKey: [, , dir, producer, filterOfSync, filter] }) =>
            commands.producerDetail(dir, producer, null, filter, filterOfSync).then(unwrapResult),
    enabled: syncDir() !== "",
    placeholderData: keepPreviousData,
    select: (objects: ProducerDetailObject[]) => new DetailAnswer(objects),
  }));

  // Packs whose data did not change keep their objects across refetches, so rows drawn from them
  // stay; plain objects (no store proxies) keep a producer of thousands of packs quick to open.
  let previous = new Map<string, ProducerDetailObject>();
  const groups = createMemo<ProducerDetailObject[]>(() => {
    const data = detail.data?.objects;
    if (!data) return [];
    const next = new Map<string, ProducerDetailObject>();
    const merged = data.map((group) => {
      const before = previous.get(group.objectId);
      const kept = before && sameGroup(before, group) ? before : group;
      next.set(group.objectId, kept);
      return kept;
    });
    previous = next;
    return merged;
  });

  const groupOf = (objectId: string) => groups().find((g) => g.objectId === objectId);
  const findArchive = (objectId: string, fileName: string) => {
    for (const group of groups()) {
      if (group.objectId !== objectId) continue;
      const file = group.files.find((f) => f.fileName === fileName && isArchiveKind(f.kind));
      if (file) return file;
    }
    return undefined;
  };
  const listingOf = (objectId: string, fileName: string): readonly ExtractedFile[] => {
    const file = findArchive(objectId, fileName);
    return file ? archiveListing(file.kind) : [];
  };
  const archivePathOf = (objectId: string, fileName: string): string | null => {
    for (const group of groups()) {
      if (group.objectId !== objectId) continue;
      const file = group.files.find((f) => f.fileName === fileName && f.synced);
      if (file) return file.localPath;
    }
    return null;
  };
  const packNameOf = (objectId: string) => groupOf(objectId)?.pack ?? "";

  const renderPanel = (entry: PanelEntry): JSX.Element => {
    switch (entry.type) {
      case "summary":
        return (
          <Show
            when={!detail.isError}
            fallback={<DetailError onRetry={() => void detail.refetch()} />}
          >
            <SummaryColumn
              producer={props.producer}
              heroThumbnailUrl={props.heroThumbnailUrl}
              groups={groups}
              syncFilter={syncFilter()}
              onSyncFilter={setSyncFilter}
              runActive={sync.isActive()}
              onSyncObjects={props.onSyncObjects}
            />
          </Show>
        );
      case "pack-detail":
        return (
          <PackDetailColumn
            objectId={entry.objectId}
            group={() => groupOf(entry.objectId)}
            producerName={props.producer.name}
            syncDir={syncDir()}
            runActive={sync.isActive()}
            onSyncObjects={props.onSyncObjects}
          />
        );
      case "archive-contents":
        return (
          <ArchiveContentsPanel
            objectId={entry.objectId}
            fileName={entry.fileName}
            files={listingOf(entry.objectId, entry.fileName)}
            archivePath={archivePathOf(entry.objectId, entry.fileName)}
            producer={props.producer.name}
            objectName={packNameOf(entry.objectId)}
            syncDir={syncDir()}
          />
        );
      case "folder-contents":
        return (
          <FolderContentsPanel
            objectId={entry.objectId}
            fileName={entry.fileName}
            folderPath={entry.folderPath}
            files={listingOf(entry.objectId, entry.fileName)}
            archivePath={archivePathOf(entry.objectId, entry.fileName)}
            producer={props.producer.name}
            objectName={packNameOf(entry.objectId)}
            syncDir={syncDir()}
          />
        );
      case "file-preview":
        return (
          <FilePreviewPanel
            source={entry.source}
            syncDir={syncDir()}
            onSyncObjects={props.onSyncObjects}
          />
        );
    }
  };

  const renderPreview = (entry: Accessor<PanelEntry | null>) => (
    <Show when={entry()?.type === "file-preview" ? entry() : null} keyed={false}>
      {(preview) => (
        <FilePreviewPanel
          source={(preview() as Extract<PanelEntry, { type: "file-preview" }>).source}
          syncDir={syncDir()}
          onSyncObjects={props.onSyncObjects}
        />
      )}
    </Show>
  );

  return (
    <PanelStack
      initialEntries={[{ type: "summary" }]}
      onWidthChange={props.onWidthChange}
      onClose={props.onClose}
      renderPanel={renderPanel}
      renderPreview={renderPreview}
    />
  );
}

function DetailError(props: { onRetry: () => void }) {
  return (
    <div class="flex flex-col items-center gap-2 p-6">
      <span class="text-error text-sm">Could not load packs</span>
      <Button onClick={props.onRetry}>retry</Button>
    </div>
  );
}

function Hero(props: { name: string; url: string | null | undefined }) {
  const [failed, setFailed] = createSignal(false);
  createEffect(
    on(
      () => props.url,
      () => setFailed(false),
    ),
  );
  return (
    <div
      class="relative flex h-52 w-full shrink-0 items-center justify-center overflow-hidden rounded-lg"
      style={{ "background-color": monogramColor(props.name) }}
    >
      <span class="font-display text-foreground-muted text-6xl font-bold">
        {firstLetter(props.name)}
      </span>
      <Show when={!failed() && httpsImageUrl(props.url ?? "")}>
        {(src) => (
          <img
            src={src()}
            alt=""
            loading="lazy"
            draggable={false}
            class="absolute inset-0 size-full object-cover object-top"
            onError={() => setFailed(true)}
          />
        )}
      </Show>
    </div>
  );
}

function Tile(props: { name: string; url: string | null }) {
  const [failed, setFailed] = createSignal(false);
  return (
    <div
      class="relative flex h-10 w-14 shrink-0 items-center justify-center overflow-hidden rounded"
      style={{ "background-color": monogramColor(props.name) }}
    >
      {/* The monogram colours are dark in both schemes: the initials are light to be read. */}
      <span class="text-[0.6rem] font-bold text-white/75" data-testid="pack-initials">
        {packInitials(props.name)}
      </span>
      <Show when={!failed() && httpsImageUrl(props.url ?? "")}>
        {(src) => (
          <img
            src={src()}
            alt=""
            loading="lazy"
            draggable={false}
            class="absolute inset-0 size-full object-cover"
            onError={() => setFailed(true)}
          />
        )}
      </Show>
    </div>
  );
}

function SummaryColumn(props: {
  producer: FilteredProducerSummary;
  heroThumbnailUrl: string | null;
  groups: Accessor<ProducerDetailObject[]>;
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
    objectId: props.groups()[i].objectId,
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
            {(i) => {
              const group = () => props.groups()[i];
              const highlighted = () => stack.highlightedIndex(key) === i;
              return (
                <Show when={group()}>
                  <button
                    type="button"
                    tabIndex={-1}
                    data-testid="pack-row"
                    data-highlighted={highlighted() ? "true" : undefined}
                    class="flex h-[52px] w-full items-center gap-3 rounded-md px-2 text-left"
                    classList={{
                      "bg-primary/10": highlighted(),
                      "hover:bg-surface-hover": !highlighted(),
                    }}
                    onClick={() => stack.push(packEntry(i), from, { cursorAt: i })}
                  >
                    <Tile name={packTitle(group()!)} url={group()!.thumbnailUrl} />
                    <div class="flex min-w-0 flex-1 flex-col">
                      <span
                        class="truncate text-sm"
                        classList={{
                          "text-foreground": highlighted(),
                          "text-foreground-secondary": !highlighted(),
                        }}
                      >
                        {packTitle(group()!)}
                      </span>
                      <span class="text-foreground-muted font-mono text-[11px]">
                        {group()!.fileCount}
                        {group()!.fileCount === 1 ? " file" : " files"}
                        {" · "}
                        {formatSize(group()!.totalSize)}
                      </span>
                    </div>
                    <Show
                      when={isFullySynced(group()!)}
                      fallback={<span class="text-warning font-mono text-sm">!</span>}
                    >
                      <span class="text-success font-mono text-sm opacity-60">{"\u2713"}</span>
                    </Show>
                  </button>
                </Show>
              );
            }}
          </VirtualRows>
        </div>
      </Show>
    </div>
  );
}

function PackDetailColumn(props: {
  objectId: string;
  group: Accessor<ProducerDetailObject | undefined>;
  producerName: string;
  syncDir: string;
  runActive: boolean;
  onSyncObjects: (ids: string[]) => void;
}) {
  const stack = usePanelStack();
  const key = usePanelKey();
  const from: PanelEntry = { type: "pack-detail", objectId: props.objectId };
  const files = () => props.group()?.files ?? [];

  const archiveEntry = (file: ProducerDetailFile): PanelEntry => {
    const tree = folderTreeOf(archiveListing(file.kind));
    if (tree.totalFileCount === 1 && tree.folders.size === 0) {
      const only = tree.files[0];
      return {
        type: "file-preview",
        source: {
          type: "archived",
          archivePath: file.localPath ?? "",
          entryPath: only.path,
          producer: file.producer,
          objectName: file.pack,
          archiveFilename: file.fileName,
          fileName: lastSegment(only.path),
          size: only.size,
        },
      };
    }
    return { type: "archive-contents", objectId: props.objectId, fileName: file.fileName };
  };

  const previewOf = (file: ProducerDetailFile): PanelEntry => {
    if (isNavigable(file)) return archiveEntry(file);
    return {
      type: "file-preview",
      source: {
        type: "standalone",
        filePath:
          file.localPath ?? localFilePath(props.syncDir, file.producer, file.pack, file.fileName),
        fileName: file.fileName,
        size: file.size,
        synced: file.synced,
        objectId: file.objectId,
      },
    };
  };

  const singleArchive = () => {
    const list = files();
    if (list.length !== 1) return null;
    const file = list[0];
    return isNavigable(file) ? file : null;
  };
  // A pack of one listed archive shows that archive's tree inline, and the tree takes the keys.
  createEffect(
    on(
      () => singleArchive() !== null,
      (inline) => {
        if (inline) return;
        stack.registerList(key, {
          itemCount: () => files().length,
          activateItem: (i) => {
            const file = files()[i];
            if (file && isNavigable(file)) stack.push(archiveEntry(file), from);
          },
          previewAt: (i) => (files()[i] ? previewOf(files()[i]) : null),
        });
      },
    ),
  );
  onCleanup(() => stack.registerList(key, null));

  const reveal = () => {
    const group = props.group();
    if (!group || props.syncDir === "") return;
    commands
      .openFile(packFolderPath(props.syncDir, props.producerName, group.pack))
      .catch(() => {});
  };

  return (
    <Show when={props.group()}>
      {(group) => (
        <div
          class="styled-scrollbar flex h-full flex-col gap-3 overflow-y-auto px-4 pb-4"
          data-testid="pack-detail-column"
        >
          <Hero name={packTitle(group())} url={group().thumbnailUrl} />
          <div class="flex items-center justify-between gap-2">
            <h3 class="font-display text-foreground truncate text-base font-semibold">
              {packTitle(group())}
            </h3>
            <div class="flex shrink-0 gap-2">
              <Show when={group().syncedCount > 0}>
                <Button variant="secondary" onClick={reveal}>
                  reveal
                </Button>
              </Show>
              <Show when={!isFullySynced(group())}>
                <Button
                  disabled={props.runActive}
                  title={props.runActive ? SYNC_IN_PROGRESS : undefined}
                  onClick={() => props.onSyncObjects([props.objectId])}
                >
                  sync
                </Button>
              </Show>
            </div>
          </div>
          <div class="text-foreground-muted font-mono text-xs">
            <Show
              when={isFullySynced(group())}
              fallback={
                <>
                  <span class="text-warning">
                    {group().syncedCount}/{group().fileCount}
                  </span>
                  {group().fileCount === 1 ? " file" : " files"}
                </>
              }
            >
              {group().fileCount}
              {group().fileCount === 1 ? " file" : " files"}
            </Show>
            {" · "}
            {formatSize(group().totalSize)}
          </div>
          <Show when={group().tags.length > 0}>
            <div class="flex flex-wrap gap-1">
              <For each={group().tags}>
                {(tag) => (
                  <span class="bg-surface-overlay text-foreground-secondary rounded-full px-2 py-0.5 text-[11px]">
                    {tag}
                  </span>
                )}
              </For>
            </div>
          </Show>
          <Show
            when={singleArchive()}
            fallback={
              <div data-testid="file-list">
                <VirtualRows
                  count={files().length}
                  rowHeight={LISTING_ROW_PX}
                  revealIndex={stack.highlightedIndex(key)}
                >
                  {(i) => {
                    const file = () => files()[i];
                    const highlighted = () => stack.highlightedIndex(key) === i;
                    return (
                      <Show when={file()}>
                        {(file) => (
                          <button
                            type="button"
                            tabIndex={-1}
                            data-testid="file-row"
                            data-highlighted={highlighted() ? "true" : undefined}
                            class="flex h-full w-full items-center justify-between gap-2 rounded px-2 text-left font-mono text-xs"
                            classList={{
                              "bg-primary/10 text-foreground": highlighted(),
                              "text-foreground-secondary hover:text-foreground": !highlighted(),
                            }}
                            onClick={() => {
                              if (isNavigable(file()))
                                stack.push(archiveEntry(file()), from, { cursorAt: i });
                              else stack.select(key, i);
                            }}
                          >
                            <span
                              class="truncate"
                              classList={{ "text-warning": !file().synced && !highlighted() }}
                            >
                              {file().fileName}
                            </span>
                            <span class="text-foreground-muted shrink-0">
                              {file().size ? formatSize(file().size ?? 0) : "\u2014"}
                            </span>
                          </button>
                        )}
                      </Show>
                    );
                  }}
                </VirtualRows>
              </div>
            }
          >
            {(file) => (
              <div class="flex flex-col gap-1">
                <span class="text-foreground-muted font-mono text-[11px]">{file().fileName}</span>
                <FolderListing
                  node={folderTreeOf(archiveListing(file().kind))}
                  objectId={props.objectId}
                  archiveFileName={file().fileName}
                  currentPath=""
                  archivePath={file().localPath}
                  producer={props.producerName}
                  objectName={group().pack}
                  syncDir={props.syncDir}
                  sourceEntry={from}
                />
              </div>
            )}
          </Show>
        </div>
      )}
    </Show>
  );
}

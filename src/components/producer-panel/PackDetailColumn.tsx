// A pack's column: its picture, counts and tags, reveal and sync, and its files; a pack of one
// listed archive shows that archive's folders in place of the file list.
import { createEffect, For, on, onCleanup, Show, type Accessor } from "solid-js";
import { commands, type ProducerDetailObject } from "../../lib/bindings";
import { reportError } from "../../lib/errors";
import { folderTreeOf } from "../../lib/folder-tree";
import { formatSize } from "../../lib/formatting";
import {
  archiveListing,
  packFolderPath,
  packTitle,
  type PanelEntry,
} from "../../lib/library-types";
import { FolderListing, LISTING_ROW_PX } from "../ArchiveContentsPanel";
import { usePanelKey, usePanelStack } from "../layout/PanelStack";
import { VirtualRows } from "../layout/VirtualRows";
import { Button } from "../ui/Button";
import { FileRow } from "./FileRow";
import { Hero } from "./Hero";
import {
  archiveEntry,
  isFullySynced,
  isNavigable,
  previewOf,
  SYNC_IN_PROGRESS,
} from "./producer-detail";

export function PackDetailColumn(props: {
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

  const singleArchive = () => {
    const list = files();
    if (list.length !== 1) return null;
    const file = list[0]!;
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
          previewAt: (i) => (files()[i] ? previewOf(files()[i]!, props.syncDir) : null),
        });
      },
    ),
  );
  onCleanup(() => stack.registerList(key, null));

  const reveal = () => {
    const group = props.group();
    if (!group || props.syncDir === "") return;
    commands.openFile(packFolderPath(props.syncDir, props.producerName, group.pack)).then(
      (result) => {
        if (result.status === "error") reportError("Failed to reveal the pack", result.error);
      },
      (error: unknown) => reportError("Failed to reveal the pack", error),
    );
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
                  {(i) => (
                    <Show when={files()[i]}>
                      {(file) => (
                        <FileRow
                          file={file()}
                          highlighted={stack.highlightedIndex(key) === i}
                          onOpen={() => {
                            if (isNavigable(file()))
                              stack.push(archiveEntry(file()), from, { cursorAt: i });
                            else stack.select(key, i);
                          }}
                        />
                      )}
                    </Show>
                  )}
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

// One producer in the side panel: a column stack whose root is the producer's summary (hero,
// sync filter, counts, packs), with a pack's files, an archive's folders and a file's preview
// opening to its left.
import { keepPreviousData, useQuery } from "@tanstack/solid-query";
import { createEffect, createMemo, createSignal, on, Show, type Accessor } from "solid-js";
import {
  commands,
  type FilteredProducerSummary,
  type ProducerDetailObject,
  type SyncFilter,
} from "../../lib/bindings";
import { unwrapResult } from "../../lib/command-client";
import { archiveListing, type FilePreviewSource, type PanelEntry } from "../../lib/library-types";
import { queryKeys } from "../../lib/query-keys";
import { useLibrary } from "../../state/library";
import { useSync } from "../../state/sync";
import {
  ArchiveContentsPanel,
  FolderContentsPanel,
  type ArchiveContentsPanelProps,
} from "../ArchiveContentsPanel";
import { FilePreviewPanel } from "../FilePreviewPanel";
import { PanelStack } from "../layout/PanelStack";
import { DetailError } from "./DetailError";
import { PackDetailColumn } from "./PackDetailColumn";
import { archiveOf, downloadedPathOf, indexGroups, NO_GROUPS } from "./producer-detail";
import { SummaryColumn } from "./SummaryColumn";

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

// The query's result is kept in a store, which would walk and copy a plain answer of thousands of
// packs, taking longer than drawing them; it leaves an object of a class of its own alone.
class DetailAnswer {
  constructor(readonly objects: ProducerDetailObject[]) {}
}

function previewSourceOf(entry: PanelEntry | null): FilePreviewSource | null {
  return entry?.type === "file-preview" ? entry.source : null;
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

  // Plain objects (no store proxies) keep a producer of thousands of packs quick to open; packs
  // that did not change keep their objects across refetches, so the rows drawn from them stay.
  let previous = NO_GROUPS;
  const index = createMemo(() => {
    const data = detail.data?.objects;
    if (!data) return NO_GROUPS;
    previous = indexGroups(data, previous);
    return previous;
  });
  const groups = () => index().groups;
  const groupOf = (objectId: string) => index().byId.get(objectId);
  // What an archive's column and its folders' columns read of the pack they are in.
  const archiveColumn = (entry: {
    objectId: string;
    fileName: string;
  }): ArchiveContentsPanelProps => ({
    objectId: entry.objectId,
    fileName: entry.fileName,
    get files() {
      const file = archiveOf(groupOf(entry.objectId), entry.fileName);
      return file ? archiveListing(file.kind) : [];
    },
    get archivePath() {
      return downloadedPathOf(groupOf(entry.objectId), entry.fileName);
    },
    get producer() {
      return props.producer.name;
    },
    get objectName() {
      return groupOf(entry.objectId)?.pack ?? "";
    },
    get syncDir() {
      return syncDir();
    },
  });

  // A file's preview, whether opened as a column of its own or shown beside the list it is in.
  const preview = (source: Accessor<FilePreviewSource>) => (
    <FilePreviewPanel source={source()} syncDir={syncDir()} onSyncObjects={props.onSyncObjects} />
  );

  const renderPanel = (entry: PanelEntry) => {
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
        return <ArchiveContentsPanel {...archiveColumn(entry)} />;
      case "folder-contents":
        return <FolderContentsPanel {...archiveColumn(entry)} folderPath={entry.folderPath} />;
      case "file-preview":
        return preview(() => entry.source);
    }
  };

  return (
    <PanelStack
      initialEntries={[{ type: "summary" }]}
      onWidthChange={props.onWidthChange}
      onClose={props.onClose}
      renderPanel={renderPanel}
      renderPreview={(entry) => (
        <Show when={previewSourceOf(entry())} keyed={false}>
          {(source) => preview(source)}
        </Show>
      )}
    />
  );
}

// An archive's contents as columns of the panel stack: the top level, one folder, and the rows
// both show. File rows preview through the stack's auto-preview column and can be dragged out
// of the window (the back end extracts the entry and runs the system's drag). Archives list up to
// 100,000 entries: only the rows within reach of the view are made.
import { createMemo, createSignal, onCleanup, Show } from "solid-js";
import { commands, type ExtractRequest } from "../lib/bindings";
import {
  folderTreeOf,
  getFolderAtPath,
  sortedFiles,
  sortedFolderEntries,
} from "../lib/folder-tree";
import { formatSize } from "../lib/formatting";
import {
  lastSegment,
  type ExtractedFile,
  type FolderNode,
  type PanelEntry,
} from "../lib/library-types";
import { usePanelKey, usePanelStack } from "./layout/PanelStack";
import { VirtualRows } from "./layout/VirtualRows";

export const DRAG_THRESHOLD_PX = 5;
export const TRANSIENT_MESSAGE_MS = 2000;
/** The height of a folder or file row: one line of small text and its padding. */
export const LISTING_ROW_PX = 24;

export type DragRowState =
  | { status: "idle" }
  | { status: "extracting" }
  | { status: "error"; message: string }
  | { status: "info"; message: string };

export interface ArchiveContentsPanelProps {
  objectId: string;
  fileName: string;
  files: readonly ExtractedFile[];
  archivePath: string | null;
  producer: string;
  objectName: string;
  syncDir: string | null;
}

export interface FolderContentsPanelProps extends ArchiveContentsPanelProps {
  folderPath: string;
}

export interface FolderListingProps {
  node: FolderNode;
  objectId: string;
  archiveFileName: string;
  currentPath: string;
  archivePath: string | null;
  producer: string;
  objectName: string;
  syncDir: string | null;
  sourceEntry: PanelEntry;
}

const sizeText = (size: number | null) => (size === null ? "\u2014" : formatSize(size));

const isRarName = (fileName: string) => fileName.toLowerCase().endsWith(".rar");

// One folder of the panel's archive, the listing's rows coming back to `sourceEntry`.
function PanelListing(props: {
  panel: ArchiveContentsPanelProps;
  node: FolderNode;
  currentPath: string;
  sourceEntry: PanelEntry;
}) {
  return (
    <FolderListing
      node={props.node}
      objectId={props.panel.objectId}
      archiveFileName={props.panel.fileName}
      currentPath={props.currentPath}
      archivePath={props.panel.archivePath}
      producer={props.panel.producer}
      objectName={props.panel.objectName}
      syncDir={props.panel.syncDir}
      sourceEntry={props.sourceEntry}
    />
  );
}

export function ArchiveContentsPanel(props: ArchiveContentsPanelProps) {
  const tree = createMemo(() => folderTreeOf(props.files));
  return (
    <div
      class="styled-scrollbar flex h-full flex-col overflow-y-auto px-3 pb-4"
      data-testid="archive-column"
    >
      <div class="text-foreground truncate py-2 text-sm font-medium">{props.fileName}</div>
      <PanelListing
        panel={props}
        node={tree()}
        currentPath=""
        sourceEntry={{
          type: "archive-contents",
          objectId: props.objectId,
          fileName: props.fileName,
        }}
      />
    </div>
  );
}

export function FolderContentsPanel(props: FolderContentsPanelProps) {
  const folder = createMemo(() => getFolderAtPath(folderTreeOf(props.files), props.folderPath));
  const parts = () => props.folderPath.split("/").filter((part) => part !== "");
  return (
    <div
      class="styled-scrollbar flex h-full flex-col overflow-y-auto px-3 pb-4"
      data-testid="folder-column"
    >
      <div class="py-2">
        <div class="text-foreground truncate text-sm font-medium">
          {lastSegment(props.folderPath)}
        </div>
        <Show when={parts().length > 1}>
          <div class="text-foreground-muted truncate font-mono text-[11px]">
            {parts().slice(0, -1).join(" > ")}
          </div>
        </Show>
      </div>
      <Show
        when={folder()}
        fallback={<div class="text-foreground-muted font-mono text-xs">Folder not found</div>}
      >
        {(node) => (
          <PanelListing
            panel={props}
            node={node()}
            currentPath={props.folderPath}
            sourceEntry={{
              type: "folder-contents",
              objectId: props.objectId,
              fileName: props.fileName,
              folderPath: props.folderPath,
            }}
          />
        )}
      </Show>
    </div>
  );
}

export function FolderListing(props: FolderListingProps) {
  const stack = usePanelStack();
  const key = usePanelKey();
  const folders = createMemo(() => sortedFolderEntries(props.node));
  const files = createMemo(() => sortedFiles(props.node));
  const [rowStates, setRowStates] = createSignal<ReadonlyMap<string, DragRowState>>(new Map());
  const timers = new Set<ReturnType<typeof setTimeout>>();
  let disposed = false;

  const setRow = (path: string, state: DragRowState) =>
    setRowStates((current) => {
      const next = new Map(current);
      if (state.status === "idle") next.delete(path);
      else next.set(path, state);
      return next;
    });
  const showMessage = (path: string, state: DragRowState) => {
    setRow(path, state);
    const timer = setTimeout(() => {
      timers.delete(timer);
      setRow(path, { status: "idle" });
    }, TRANSIENT_MESSAGE_MS);
    timers.add(timer);
  };

  const folderPathOf = (name: string) =>
    props.currentPath === "" ? name : `${props.currentPath}/${name}`;
  const folderEntry = (name: string): PanelEntry => ({
    type: "folder-contents",
    objectId: props.objectId,
    fileName: props.archiveFileName,
    folderPath: folderPathOf(name),
  });
  const openFolder = (name: string, cursorAt?: number) =>
    stack.push(
      folderEntry(name),
      props.sourceEntry,
      cursorAt === undefined ? undefined : { cursorAt },
    );

  const isRar = () => isRarName(props.archiveFileName);
  // What the back end needs to take `file` out of the archive.
  const extractRequest = (archivePath: string, file: ExtractedFile): ExtractRequest => ({
    archivePath,
    entryPath: file.path,
    producer: props.producer,
    objectName: props.objectName,
    archiveFilename: props.archiveFileName,
  });

  const filePreview = (file: ExtractedFile): PanelEntry | null =>
    props.archivePath === null
      ? null
      : {
          type: "file-preview",
          source: {
            type: "archived",
            ...extractRequest(props.archivePath, file),
            fileName: lastSegment(file.path),
            size: file.size,
          },
        };

  stack.registerList(key, {
    itemCount: () => folders().length + files().length,
    activateItem: (i) => {
      const folder = folders()[i];
      if (folder) openFolder(folder[0]);
    },
    previewAt: (i) => {
      const count = folders().length;
      if (i < count) return folderEntry(folders()[i][0]);
      const file = files()[i - count];
      return file ? filePreview(file) : null;
    },
  });
  onCleanup(() => {
    disposed = true;
    timers.forEach(clearTimeout);
    stack.registerList(key, null);
  });

  const dragOut = (file: ExtractedFile) => {
    const syncDir = props.syncDir;
    if (!syncDir || props.archivePath === null) return;
    setRow(file.path, { status: "extracting" });
    commands.extractAndDrag(syncDir, extractRequest(props.archivePath, file)).then(
      (result) => {
        if (disposed) return;
        if (result.status === "ok") setRow(file.path, { status: "idle" });
        else showMessage(file.path, { status: "error", message: "extraction failed" });
      },
      () => {
        if (!disposed) showMessage(file.path, { status: "error", message: "extraction failed" });
      },
    );
  };

  const canDrag = () => !isRar() && props.archivePath !== null && !!props.syncDir;

  // A press follows the pointer over the whole document until it is released or becomes a drag;
  // the returned function stops following it, for a row that goes away in the middle of a press.
  const press = (event: PointerEvent, file: ExtractedFile, row: number): (() => void) => {
    if (event.button !== 0) return () => {};
    const startX = event.clientX;
    const startY = event.clientY;
    const stop = () => {
      document.removeEventListener("pointermove", move);
      document.removeEventListener("pointerup", release);
    };
    const move = (e: PointerEvent) => {
      if (Math.hypot(e.clientX - startX, e.clientY - startY) < DRAG_THRESHOLD_PX) return;
      stop();
      if (isRar())
        showMessage(file.path, { status: "info", message: "RAR extraction not yet supported" });
      else if (canDrag()) dragOut(file);
    };
    const release = () => {
      stop();
      stack.select(key, row);
    };
    document.addEventListener("pointermove", move);
    document.addEventListener("pointerup", release);
    return stop;
  };

  const rowClass = (highlighted: boolean) =>
    highlighted
      ? "bg-primary/10 text-foreground"
      : "text-foreground-secondary hover:text-foreground";

  const folderRow = (index: number) => {
    const entry = () => folders()[index];
    const highlighted = () => stack.highlightedIndex(key) === index;
    return (
      <Show when={entry()}>
        {(folder) => (
          <button
            type="button"
            tabIndex={-1}
            data-testid="folder-row"
            data-highlighted={highlighted() ? "true" : undefined}
            class={`flex h-full w-full items-center gap-2 rounded px-2 text-left font-mono text-xs ${rowClass(highlighted())}`}
            onClick={() => openFolder(folder()[0], index)}
          >
            <span class="min-w-0 flex-1 truncate">{folder()[0]}</span>
            <span class="text-foreground-muted shrink-0">
              {folder()[1].totalFileCount}
              {folder()[1].totalFileCount === 1 ? " file" : " files"}
            </span>
            <span class="text-foreground-muted shrink-0">{">"}</span>
          </button>
        )}
      </Show>
    );
  };

  const fileRow = (index: number) => {
    const entry = () => files()[index - folders().length];
    const highlighted = () => stack.highlightedIndex(key) === index;
    let stopPress: (() => void) | undefined;
    onCleanup(() => stopPress?.());
    return (
      <Show when={entry()}>
        {(file) => {
          const state = () => rowStates().get(file().path) ?? { status: "idle" as const };
          const extracting = () => state().status === "extracting";
          return (
            <div
              role="button"
              tabIndex={0}
              data-testid="archive-file-row"
              data-highlighted={highlighted() ? "true" : undefined}
              class={`flex h-full items-center gap-2 rounded px-2 font-mono text-xs ${
                extracting()
                  ? "text-foreground-muted cursor-wait"
                  : `cursor-pointer ${rowClass(highlighted())}`
              }`}
              onPointerDown={(event) => {
                stopPress?.();
                stopPress = press(event, file(), index);
              }}
            >
              <span class="min-w-0 flex-1 truncate">
                {extracting() ? "extracting..." : lastSegment(file().path)}
              </span>
              <span class="text-foreground-muted shrink-0" data-testid="row-detail">
                {"message" in state()
                  ? (state() as { message: string }).message
                  : sizeText(file().size)}
              </span>
            </div>
          );
        }}
      </Show>
    );
  };

  return (
    <div data-testid="folder-listing">
      <VirtualRows
        count={folders().length + files().length}
        rowHeight={LISTING_ROW_PX}
        revealIndex={stack.highlightedIndex(key)}
      >
        {(index) => (
          <Show when={index < folders().length} fallback={fileRow(index)}>
            {folderRow(index)}
          </Show>
        )}
      </VirtualRows>
    </div>
  );
}

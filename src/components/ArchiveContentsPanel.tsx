// An archive's contents as columns of the panel stack: the top level, one folder, and the rows
// both show. File rows preview through the stack's auto-preview column and can be dragged out
// of the window (the back end extracts the entry and runs the system's drag).
import { createMemo, createSignal, For, onCleanup, Show } from "solid-js";
import { commands, type ExtractRequest } from "../lib/bindings";
import {
  getFolderAtPath,
  buildFolderTree,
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

export const DRAG_THRESHOLD_PX = 5;
export const TRANSIENT_MESSAGE_MS = 2000;

export type DragRowState =
  | { status: "idle" }
  | { status: "extracting" }
  | { status: "error"; message: string }
  | { status: "info"; message: string };

export interface ArchiveContentsPanelProps {
  objectId: string;
  fileName: string;
  files: ExtractedFile[];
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
  const tree = createMemo(() => buildFolderTree(props.files));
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
  const folder = createMemo(() => getFolderAtPath(buildFolderTree(props.files), props.folderPath));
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

  const press = (event: PointerEvent, file: ExtractedFile, row: number) => {
    if (event.button !== 0) return;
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
  };

  const rowClass = (highlighted: boolean) =>
    highlighted
      ? "bg-primary/10 text-foreground"
      : "text-foreground-secondary hover:text-foreground";

  return (
    <div class="flex flex-col" data-testid="folder-listing">
      <For each={folders()}>
        {([name, node], i) => {
          const highlighted = () => stack.highlightedIndex(key) === i();
          return (
            <button
              type="button"
              tabIndex={-1}
              data-testid="folder-row"
              data-highlighted={highlighted() ? "true" : undefined}
              class={`flex items-center gap-2 rounded px-2 py-1 text-left font-mono text-xs ${rowClass(highlighted())}`}
              onClick={() => openFolder(name, i())}
            >
              <span class="min-w-0 flex-1 truncate">{name}</span>
              <span class="text-foreground-muted shrink-0">
                {node.totalFileCount}
                {node.totalFileCount === 1 ? " file" : " files"}
              </span>
              <span class="text-foreground-muted shrink-0">{">"}</span>
            </button>
          );
        }}
      </For>
      <For each={files()}>
        {(file, i) => {
          const row = () => folders().length + i();
          const highlighted = () => stack.highlightedIndex(key) === row();
          const state = () => rowStates().get(file.path) ?? { status: "idle" as const };
          const extracting = () => state().status === "extracting";
          return (
            <div
              role="button"
              tabIndex={0}
              data-testid="archive-file-row"
              data-highlighted={highlighted() ? "true" : undefined}
              class={`flex items-center gap-2 rounded px-2 py-1 font-mono text-xs ${
                extracting()
                  ? "text-foreground-muted cursor-wait"
                  : `cursor-pointer ${rowClass(highlighted())}`
              }`}
              onPointerDown={(event) => press(event, file, row())}
            >
              <span class="min-w-0 flex-1 truncate">
                {extracting() ? "extracting..." : lastSegment(file.path)}
              </span>
              <span class="text-foreground-muted shrink-0" data-testid="row-detail">
                {"message" in state()
                  ? (state() as { message: string }).message
                  : file.size === null
                    ? "\u2014"
                    : formatSize(file.size)}
              </span>
            </div>
          );
        }}
      </For>
    </div>
  );
}

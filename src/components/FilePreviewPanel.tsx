// One library file in the manner of a file browser's preview column: name, "[open]", type and
// size, the archive it comes from, and a preview chosen by its extension. An archived file is
// first extracted into the cache; either way the preview reads it through the asset scheme.
import {
  createEffect,
  createSignal,
  lazy,
  Match,
  on,
  onCleanup,
  Show,
  Suspense,
  Switch,
} from "solid-js";
import { convertFileSrc } from "../lib/assets";
import { commands } from "../lib/bindings";
import { reportError } from "../lib/errors";
import { CANCELLED, extractEntry } from "../lib/extraction";
import { formatSize } from "../lib/formatting";
import { filePreviewType, fileTypeDescription, type FilePreviewSource } from "../lib/library-types";
import { useSync } from "../state/sync";
import type { ResolvedFile } from "./preview/types";

export const EXTRACT_DEBOUNCE_MS = 150;

const TextPreview = lazy(() => import("./preview/TextPreview"));
const PdfPreview = lazy(() => import("./preview/PdfPreview"));
const ModelPreview = lazy(() => import("./preview/ModelPreview"));

export interface FilePreviewPanelProps {
  source: FilePreviewSource;
  syncDir: string | null;
  onSyncObjects?: (objectIds: string[]) => void;
}

function Box(props: { ratio: "square" | "wide"; text: string }) {
  return (
    <div
      class="text-foreground-muted flex w-full items-center justify-center font-mono text-xs"
      style={{ "aspect-ratio": props.ratio === "square" ? "1/1" : "16/9" }}
    >
      {props.text}
    </div>
  );
}

export function FilePreviewPanel(props: FilePreviewPanelProps) {
  const sync = useSync();
  const [fileState, setFileState] = createSignal<ResolvedFile>({ status: "idle" });
  let generation = 0;
  let alive = true;
  let timer: ReturnType<typeof setTimeout> | undefined;
  onCleanup(() => {
    alive = false;
    clearTimeout(timer);
  });

  const resolve = (source: FilePreviewSource) => {
    generation += 1;
    const g = generation;
    clearTimeout(timer);
    if (source.type === "standalone") {
      setFileState({
        status: "resolved",
        src: convertFileSrc(source.filePath),
        rawPath: source.filePath,
      });
      return;
    }
    setFileState({ status: "loading" });
    const syncDir = props.syncDir;
    if (!syncDir) {
      setFileState({ status: "error", message: "No sync directory" });
      return;
    }
    if (source.archiveFilename.toLowerCase().endsWith(".rar")) {
      setFileState({ status: "error", message: "RAR extraction not supported" });
      return;
    }
    const request = {
      archivePath: source.archivePath,
      entryPath: source.entryPath,
      producer: source.producer,
      objectName: source.objectName,
      archiveFilename: source.archiveFilename,
    };
    const current = () => alive && generation === g;
    const ask = (retried: boolean) => {
      void extractEntry(syncDir, request).then((answer) => {
        if (!current()) return;
        if (answer.ok) {
          setFileState({
            status: "resolved",
            src: convertFileSrc(answer.path),
            rawPath: answer.path,
          });
        } else if (answer.error === CANCELLED) {
          // Cancelled by a newer request elsewhere while this panel still shows the entry.
          if (!retried) ask(true);
        } else {
          setFileState({ status: "error" });
        }
      });
    };
    timer = setTimeout(() => ask(false), EXTRACT_DEBOUNCE_MS);
  };

  createEffect(on(() => props.source, resolve));

  const category = () => filePreviewType(props.source.fileName);
  const standalone = () => (props.source.type === "standalone" ? props.source : null);
  const archived = () => (props.source.type === "archived" ? props.source : null);
  const folderOfEntry = () => {
    const entry = archived()?.entryPath ?? "";
    const slash = entry.lastIndexOf("/");
    return slash > 0 ? entry.slice(0, slash) : null;
  };
  const open = () => {
    const state = fileState();
    if (state.status !== "resolved") return;
    commands.openFile(state.rawPath).then(
      (result) => {
        if (result.status === "error") reportError("Failed to open file", result.error);
      },
      (error: unknown) => reportError("Failed to open file", error),
    );
  };
  return (
    <div class="flex h-full flex-col" data-testid="file-preview">
      <div class="flex shrink-0 flex-col gap-1 px-4 py-3">
        <div class="flex items-center gap-2">
          <span class="text-foreground min-w-0 flex-1 truncate text-sm font-medium">
            {props.source.fileName}
          </span>
          <Show when={fileState().status === "resolved"}>
            <button
              type="button"
              class="text-primary hover:text-primary-hover font-mono text-xs"
              onClick={open}
            >
              [open]
            </button>
          </Show>
          <Show when={standalone()?.synced === false}>
            <span class="text-warning font-mono text-xs">unsynced</span>
            <Show when={standalone()?.objectId}>
              {(objectId) => (
                <button
                  type="button"
                  class="text-primary hover:text-primary-hover font-mono text-xs disabled:cursor-not-allowed disabled:opacity-40"
                  disabled={sync.isActive()}
                  title={sync.isActive() ? "Sync in progress" : undefined}
                  onClick={() => props.onSyncObjects?.([objectId()])}
                >
                  [download]
                </button>
              )}
            </Show>
          </Show>
        </div>
        <div class="text-foreground-muted font-mono text-xs" data-testid="file-type">
          {fileTypeDescription(props.source.fileName)}
          {props.source.size !== null ? ` \u00b7 ${formatSize(props.source.size)}` : ""}
        </div>
        <Show when={archived()}>
          {(source) => (
            <div class="mt-1 flex flex-col gap-1">
              <div>
                <div class="text-foreground-muted text-xs font-medium">Archive</div>
                <div class="text-foreground-secondary truncate font-mono text-xs">
                  {source().archiveFilename}
                </div>
              </div>
              <Show when={folderOfEntry()}>
                {(folder) => (
                  <div>
                    <div class="text-foreground-muted text-xs font-medium">Path</div>
                    <div class="text-foreground-secondary truncate font-mono text-xs">
                      {folder()}
                    </div>
                  </div>
                )}
              </Show>
            </div>
          )}
        </Show>
      </div>
      <div
        class="styled-scrollbar min-h-0 flex-1 overflow-y-auto px-4 pb-4"
        data-testid="preview-area"
      >
        <Show when={category()}>
          {(kind) => (
            <Switch>
              <Match when={fileState().status === "loading"}>
                <Box ratio="square" text="Loading..." />
              </Match>
              <Match when={fileState().status === "error"}>
                <Box
                  ratio="wide"
                  text={(fileState() as { message?: string }).message ?? "Could not load file"}
                />
              </Match>
              <Match when={fileState().status === "resolved"}>
                <Suspense fallback={<Box ratio="wide" text="Loading..." />}>
                  <Switch>
                    <Match when={kind() === "image"}>
                      <img
                        src={(fileState() as { src: string }).src}
                        alt={props.source.fileName}
                        draggable={false}
                        class="mx-auto h-auto max-w-full rounded-md"
                      />
                    </Match>
                    <Match when={kind() === "text"}>
                      <TextPreview source={props.source} fileState={fileState} />
                    </Match>
                    <Match when={kind() === "pdf"}>
                      <PdfPreview source={props.source} fileState={fileState} />
                    </Match>
                    <Match when={kind() === "model-stl" || kind() === "model-obj"}>
                      <ModelPreview source={props.source} fileState={fileState} />
                    </Match>
                  </Switch>
                </Suspense>
              </Match>
            </Switch>
          )}
        </Show>
      </div>
    </div>
  );
}

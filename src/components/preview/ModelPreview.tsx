// An STL or OBJ model in the 3-D viewer, which is loaded with three.js the first time a model
// is shown. Very large models are refused before they are read.
import { createEffect, createSignal, Match, on, onCleanup, Switch } from "solid-js";
import { filePreviewType } from "../../lib/library-types";
import { ModelLoadError, modelLoadFailureText } from "../../lib/model-load-error";
import type { ModelFormat, ViewerHandle } from "../../lib/model-viewer";
import { fetchBytes, type PreviewSubComponentProps } from "./types";

/** Above this a model would hold the page's memory for long seconds; it is not previewed. */
export const MAX_MODEL_SIZE = 256 * 1024 * 1024;

type ModelState =
  { status: "loading" } | { status: "ready" } | { status: "error"; message: string };

let viewerModule: Promise<typeof import("../../lib/model-viewer")> | undefined;

export default function ModelPreview(props: PreviewSubComponentProps) {
  const [state, setState] = createSignal<ModelState>({ status: "loading" });
  let container: HTMLDivElement | undefined;
  let viewer: ViewerHandle | null = null;
  let run = 0;

  const stop = () => {
    run += 1;
    viewer?.dispose();
    viewer = null;
  };
  onCleanup(stop);

  createEffect(
    on([() => props.source, props.fileState], ([source, file]) => {
      stop();
      if (file.status !== "resolved") return;
      const mine = run;
      const cancelled = () => mine !== run;
      const category = filePreviewType(source.fileName);
      const format: ModelFormat | null =
        category === "model-stl" ? "stl" : category === "model-obj" ? "obj" : null;
      if (!format) {
        setState({ status: "error", message: "Unsupported model format" });
        return;
      }
      if (source.size !== null && source.size > MAX_MODEL_SIZE) {
        setState({ status: "error", message: "Model too large to preview (>256MB)" });
        return;
      }
      setState({ status: "loading" });
      void (async () => {
        try {
          const bytes = await fetchBytes(file.src).catch((error: unknown) => {
            throw new ModelLoadError(
              "read",
              error instanceof Error ? error.message : String(error),
            );
          });
          if (cancelled()) return;
          if (bytes.byteLength > MAX_MODEL_SIZE) {
            setState({ status: "error", message: "Model too large to preview (>256MB)" });
            return;
          }
          if (!container) return;
          viewerModule ??= import("../../lib/model-viewer");
          const { createModelViewer } = await viewerModule;
          if (cancelled()) return;
          const handle = await createModelViewer(container, bytes, format, () => {
            if (!cancelled()) setState({ status: "error", message: "GPU context lost" });
          });
          if (cancelled()) {
            handle.dispose();
            return;
          }
          viewer = handle;
          setState({ status: "ready" });
        } catch (error) {
          if (!cancelled())
            setState({ status: "error", message: modelLoadFailureText(error, format) });
        }
      })();
    }),
  );

  const box = (ratio: string, text: string) => (
    <div
      class="text-foreground-muted flex w-full items-center justify-center font-mono text-xs"
      style={{ "aspect-ratio": ratio }}
    >
      {text}
    </div>
  );

  return (
    <div data-testid="model-preview" data-state={state().status}>
      <Switch>
        <Match when={state().status === "loading"}>{box("1/1", "Loading model...")}</Match>
        <Match when={state().status === "error"}>
          {box("16/9", (state() as { message: string }).message)}
        </Match>
      </Switch>
      <div
        ref={container}
        class="aspect-square w-full overflow-hidden rounded-md"
        style={{ display: state().status === "ready" ? undefined : "none" }}
      />
    </div>
  );
}

// A text file shown as it is, up to MAX_TEXT_SIZE bytes, decoded as UTF-8 with replacement
// characters for malformed bytes.
import { createEffect, createSignal, Match, on, Switch } from "solid-js";
import { fetchBytes, type PreviewSubComponentProps } from "./types";

export const MAX_TEXT_SIZE = 500 * 1024;
const TOO_LARGE = "File too large to preview (>500KB)";

type TextState =
  | { status: "loading" }
  | { status: "loaded"; content: string }
  | { status: "error"; message: string };

export default function TextPreview(props: PreviewSubComponentProps) {
  const [state, setState] = createSignal<TextState>({ status: "loading" });
  let run = 0;

  createEffect(
    on([() => props.source, props.fileState], ([source, file]) => {
      if (file.status !== "resolved") return;
      const mine = ++run;
      if (source.size !== null && source.size > MAX_TEXT_SIZE) {
        setState({ status: "error", message: TOO_LARGE });
        return;
      }
      setState({ status: "loading" });
      fetchBytes(file.src).then(
        (bytes) => {
          if (mine !== run) return;
          if (bytes.byteLength > MAX_TEXT_SIZE) setState({ status: "error", message: TOO_LARGE });
          else setState({ status: "loaded", content: new TextDecoder("utf-8").decode(bytes) });
        },
        () => {
          if (mine === run) setState({ status: "error", message: "Could not load file" });
        },
      );
    }),
  );

  return (
    <Switch>
      <Match when={state().status === "loaded"}>
        <pre
          data-testid="text-preview"
          class="styled-scrollbar bg-surface text-foreground-secondary max-h-96 overflow-auto rounded-md p-3 font-mono text-xs whitespace-pre select-text"
        >
          {(state() as { content: string }).content}
        </pre>
      </Match>
      <Match when={state().status === "error"}>
        <div
          class="text-foreground-muted flex w-full items-center justify-center font-mono text-xs"
          style={{ "aspect-ratio": "16/9" }}
        >
          {(state() as { message: string }).message}
        </div>
      </Match>
    </Switch>
  );
}

// A PDF laid out at once as page placeholders of the right size, each page drawn the first time
// it comes within 200 px of view. pdf.js parses in its own worker and never evaluates code.
import { createEffect, createSignal, Match, on, onCleanup, Switch } from "solid-js";
import { fetchBytes, type PreviewSubComponentProps } from "./types";

type PdfJs = typeof import("pdfjs-dist");
type PdfDocument = Awaited<ReturnType<PdfJs["getDocument"]>["promise"]>;

const MARGIN_PX = 200;

let library: Promise<PdfJs> | undefined;
// The library once per page, with its worker script from the page's own assets.
function loadPdfJs(): Promise<PdfJs> {
  library ??= Promise.all([
    import("pdfjs-dist/legacy/build/pdf.mjs") as Promise<PdfJs>,
    import("pdfjs-dist/legacy/build/pdf.worker.min.mjs?url"),
  ]).then(([pdfjs, worker]) => {
    pdfjs.GlobalWorkerOptions.workerSrc = (worker as { default: string }).default;
    return pdfjs;
  });
  return library;
}

type PdfState =
  | { status: "loading" }
  | { status: "loaded"; pageCount: number }
  | { status: "error"; message: string };

function pixelRatio(): number {
  return Math.min(window.devicePixelRatio || 1, 2);
}

export default function PdfPreview(props: PreviewSubComponentProps) {
  const [state, setState] = createSignal<PdfState>({ status: "loading" });
  let container: HTMLDivElement | undefined;
  let documentShown: PdfDocument | null = null;
  let observer: IntersectionObserver | null = null;
  let run = 0;

  const release = () => {
    observer?.disconnect();
    observer = null;
    void documentShown?.destroy();
    documentShown = null;
  };
  onCleanup(() => {
    run += 1;
    release();
  });

  const drawPage = async (doc: PdfDocument, placeholder: HTMLDivElement, number: number) => {
    try {
      const page = await doc.getPage(number);
      const width = placeholder.clientWidth;
      const viewport = page.getViewport({ scale: width / page.getViewport({ scale: 1 }).width });
      const ratio = pixelRatio();
      const canvas = document.createElement("canvas");
      canvas.width = Math.floor(viewport.width * ratio);
      canvas.height = Math.floor(viewport.height * ratio);
      canvas.style.width = "100%";
      canvas.style.height = "100%";
      canvas.className = "rounded-md";
      const context = canvas.getContext("2d");
      if (!context) return;
      context.scale(ratio, ratio);
      await page.render({ canvasContext: context, canvas, viewport }).promise;
      placeholder.classList.remove("bg-surface");
      placeholder.replaceChildren(canvas);
      delete placeholder.dataset.state;
    } catch {
      placeholder.dataset.state = "error";
      placeholderText(placeholder, `Could not draw page ${number}`);
    }
  };

  createEffect(
    on([() => props.source, props.fileState], ([, file]) => {
      if (file.status !== "resolved") return;
      const mine = ++run;
      const cancelled = () => mine !== run;
      release();
      container?.replaceChildren();
      setState({ status: "loading" });
      void (async () => {
        try {
          const [pdfjs, bytes] = await Promise.all([loadPdfJs(), fetchBytes(file.src)]);
          if (cancelled()) return;
          const doc = await pdfjs.getDocument({
            data: new Uint8Array(bytes),
            isEvalSupported: false,
          }).promise;
          if (cancelled()) {
            void doc.destroy();
            return;
          }
          documentShown = doc;
          setState({ status: "loaded", pageCount: doc.numPages });
          const drawn = new Set<number>();
          const root = scrollParent(container);
          const watcher = new IntersectionObserver(
            (entries) => {
              for (const entry of entries) {
                if (!entry.isIntersecting) continue;
                const placeholder = entry.target as HTMLDivElement;
                const number = Number(placeholder.dataset.page);
                if (drawn.has(number)) continue;
                drawn.add(number);
                watcher.unobserve(placeholder);
                void drawPage(doc, placeholder, number);
              }
            },
            { root, rootMargin: `${MARGIN_PX}px` },
          );
          observer = watcher;
          for (let number = 1; number <= doc.numPages; number += 1) {
            const page = await doc.getPage(number);
            if (cancelled() || !container) return;
            const width = container.clientWidth;
            const viewport = page.getViewport({
              scale: width / page.getViewport({ scale: 1 }).width,
            });
            const placeholder = document.createElement("div");
            placeholder.dataset.page = String(number);
            placeholder.className = "flex items-center justify-center rounded-md bg-surface";
            placeholder.style.width = `${Math.floor(viewport.width)}px`;
            placeholder.style.height = `${Math.floor(viewport.height)}px`;
            // Drawing a page can take seconds: until it is drawn it says so.
            placeholder.dataset.state = "loading";
            placeholderText(placeholder, `Loading page ${number}...`);
            container.append(placeholder);
            watcher.observe(placeholder);
          }
        } catch {
          if (!cancelled()) setState({ status: "error", message: "Could not render PDF" });
        }
      })();
    }),
  );

  const box = (text: string) => (
    <div
      class="text-foreground-muted flex w-full items-center justify-center font-mono text-xs"
      style={{ "aspect-ratio": "16/9" }}
    >
      {text}
    </div>
  );

  return (
    <div data-testid="pdf-preview">
      <Switch>
        <Match when={state().status === "loading"}>{box("Loading PDF...")}</Match>
        <Match when={state().status === "error"}>
          {box((state() as { message: string }).message)}
        </Match>
      </Switch>
      <div ref={container} class="flex flex-col gap-1.5" data-testid="pdf-pages" />
      <Switch>
        <Match when={state().status === "loaded"}>
          <div
            class="text-foreground-muted mt-2 text-center font-mono text-xs"
            data-testid="pdf-page-count"
          >
            {(() => {
              const count = (state() as { pageCount: number }).pageCount;
              return `${count}${count === 1 ? " page" : " pages"}`;
            })()}
          </div>
        </Match>
      </Switch>
    </div>
  );
}

function placeholderText(placeholder: HTMLDivElement, text: string) {
  const label = document.createElement("span");
  label.className = "text-foreground-muted font-mono text-xs";
  label.textContent = text;
  placeholder.replaceChildren(label);
}

// The nearest enclosing element that scrolls vertically: the file panel's preview area.
function scrollParent(element: HTMLElement | undefined): HTMLElement | null {
  for (let node = element?.parentElement; node; node = node.parentElement) {
    const overflow = getComputedStyle(node).overflowY;
    if (overflow === "auto" || overflow === "scroll") return node;
  }
  return null;
}

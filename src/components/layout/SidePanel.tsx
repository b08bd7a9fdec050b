// An overlay panel at the window's right edge with a dimming backdrop: it opens over two frames
// (so the slide-in transition runs), closes over ANIMATION_MS, holds focus as a modal layer while
// shown, and grows and shrinks with its content's width.
import { createEffect, createSignal, on, onCleanup, Show, type JSX } from "solid-js";
import { createModalLayer } from "./modal-layer";

export const ANIMATION_MS = 250;

export type PanelState = "closed" | "opening" | "open" | "closing";

export interface SidePanelProps {
  open: boolean;
  onDismiss: () => void;
  width?: string;
  // The panel's accessible name.
  label?: string;
  // Where focus goes after the close when the control that opened the panel is gone.
  returnFocus?: () => HTMLElement | null | undefined;
  children: JSX.Element;
}

export function SidePanel(props: SidePanelProps) {
  const [state, setState] = createSignal<PanelState>("closed");
  let closeTimer: ReturnType<typeof setTimeout> | undefined;
  let frames: number[] = [];
  const [panel, setPanel] = createSignal<HTMLDivElement>();

  const cancelPending = () => {
    clearTimeout(closeTimer);
    closeTimer = undefined;
    frames.forEach(cancelAnimationFrame);
    frames = [];
  };

  const openPanel = () => {
    cancelPending();
    setState("opening");
    frames.push(
      requestAnimationFrame(() => {
        frames.push(
          requestAnimationFrame(() => {
            if (state() === "opening") setState("open");
          }),
        );
      }),
    );
  };

  const close = () => {
    if (state() === "closing" || state() === "closed") return;
    cancelPending();
    setState("closing");
    closeTimer = setTimeout(() => {
      cancelPending();
      setState("closed");
      props.onDismiss();
    }, ANIMATION_MS);
  };

  createEffect(
    on(
      () => props.open,
      (open) => {
        if (open) openPanel();
        else if (state() === "open" || state() === "opening") close();
      },
    ),
  );

  const layer = createModalLayer({
    open: () => state() !== "closed",
    element: panel,
    returnFocus: () => props.returnFocus?.(),
  });

  const onKeyDown = (event: KeyboardEvent) => {
    if (event.key === "Escape" && state() === "open" && layer.isTop()) close();
  };
  document.addEventListener("keydown", onKeyDown);
  onCleanup(() => {
    document.removeEventListener("keydown", onKeyDown);
    cancelPending();
  });

  return (
    <Show when={state() !== "closed"}>
      <div
        data-testid="side-panel-backdrop"
        class="side-panel-backdrop fixed inset-0 z-40 bg-black/20"
        style={{ opacity: state() === "open" ? 1 : 0, transition: "opacity 250ms ease-out" }}
        onClick={close}
      />
      <div
        ref={setPanel}
        data-testid="side-panel"
        data-state={state()}
        role="dialog"
        aria-modal="true"
        aria-label={props.label}
        tabindex="-1"
        class="bg-surface-raised styled-scrollbar fixed top-0 right-0 bottom-0 z-40 overflow-y-auto rounded-l-xl shadow-2xl"
        classList={{
          "side-panel-visible": state() === "open",
          "side-panel-hidden": state() !== "open",
        }}
        style={{
          width: props.width ?? "22rem",
          ...(state() === "open"
            ? { transition: "width 200ms cubic-bezier(0.16, 1, 0.3, 1)" }
            : {}),
        }}
      >
        {props.children}
      </div>
    </Show>
  );
}

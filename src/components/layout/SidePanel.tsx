// An overlay panel at the window's right edge with a dimming backdrop: it opens over two frames
// (so the slide-in transition runs), closes over ANIMATION_MS, traps Tab while open, and grows
// and shrinks with its content's width.
import { createEffect, createSignal, on, onCleanup, Show, type JSX } from "solid-js";

export const ANIMATION_MS = 250;
export const FOCUSABLE_SELECTOR =
  'button, [href], input, select, textarea, [tabindex]:not([tabindex="-1"])';

export type PanelState = "closed" | "opening" | "open" | "closing";

export interface SidePanelProps {
  open: boolean;
  onDismiss: () => void;
  width?: string;
  children: JSX.Element;
}

export function SidePanel(props: SidePanelProps) {
  const [state, setState] = createSignal<PanelState>("closed");
  let closeTimer: ReturnType<typeof setTimeout> | undefined;
  let frames: number[] = [];
  let panel: HTMLDivElement | undefined;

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

  createEffect(
    on(state, (now) => {
      if (now !== "open" || !panel) return;
      panel.querySelector<HTMLElement>(FOCUSABLE_SELECTOR)?.focus();
    }),
  );

  const onKeyDown = (event: KeyboardEvent) => {
    if (state() !== "open" || !panel) return;
    if (event.key === "Escape") {
      close();
      return;
    }
    if (event.key !== "Tab") return;
    const candidates = [...panel.querySelectorAll<HTMLElement>(FOCUSABLE_SELECTOR)];
    const active = document.activeElement;
    if (candidates.length === 0) {
      event.preventDefault();
      return;
    }
    const first = candidates[0];
    const last = candidates[candidates.length - 1];
    if (!active || !panel.contains(active)) {
      event.preventDefault();
      (event.shiftKey ? last : first).focus();
    } else if (event.shiftKey && active === first) {
      event.preventDefault();
      last.focus();
    } else if (!event.shiftKey && active === last) {
      event.preventDefault();
      first.focus();
    }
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
        ref={panel}
        data-testid="side-panel"
        data-state={state()}
        role="dialog"
        aria-modal="true"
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

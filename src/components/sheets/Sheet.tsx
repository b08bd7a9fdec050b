// The page's modal panel: slides down from the top edge over a dimmed backdrop. Its state runs
// closed → opening → (two frames) open → closing → (250 ms) closed, so the hidden state is painted
// once before the transition to visible starts, and `onDismiss` follows every finished close. As
// a modal layer it takes focus on opening (its first field), holds Tab and gives focus back.
import { createEffect, createSignal, on, onCleanup, Show, type Accessor, type JSX } from "solid-js";
import { createModalLayer } from "../layout/modal-layer";

export const ANIMATION_MS = 250;

export type SheetState = "closed" | "opening" | "open" | "closing";

export interface SheetMachine {
  state: Accessor<SheetState>;
  close(): void;
}

export function createSheetMachine(
  open: Accessor<boolean>,
  onDismiss: () => void,
  canClose: () => boolean = () => true,
): SheetMachine {
  const [state, setState] = createSignal<SheetState>("closed");
  let timer: ReturnType<typeof setTimeout> | undefined;
  let frames: number[] = [];

  const cancelPending = () => {
    if (timer !== undefined) clearTimeout(timer);
    timer = undefined;
    for (const frame of frames) cancelAnimationFrame(frame);
    frames = [];
  };

  const startOpening = () => {
    cancelPending();
    setState("opening");
    frames.push(
      requestAnimationFrame(() => {
        frames.push(
          requestAnimationFrame(() => {
            frames = [];
            if (state() === "opening") setState("open");
          }),
        );
      }),
    );
  };

  const close = () => {
    const s = state();
    if (s === "closing" || s === "closed") return;
    cancelPending();
    setState("closing");
    timer = setTimeout(() => {
      timer = undefined;
      setState("closed");
      onDismiss();
    }, ANIMATION_MS);
  };

  createEffect(
    on(open, (isOpen) => {
      if (isOpen) startOpening();
      else if (state() === "open" || state() === "opening") close();
    }),
  );

  const onKey = (event: KeyboardEvent) => {
    if (event.key === "Escape" && state() === "open" && canClose()) close();
  };
  document.addEventListener("keydown", onKey);
  onCleanup(() => {
    document.removeEventListener("keydown", onKey);
    cancelPending();
  });

  return { state, close };
}

export interface SheetProps {
  open: boolean;
  onDismiss: () => void;
  width?: string;
  // While false, Escape and backdrop clicks leave the sheet open (a submission is running).
  closable?: boolean;
  label?: string;
  children: JSX.Element;
}

export function Sheet(props: SheetProps) {
  const [dialog, setDialog] = createSignal<HTMLDivElement>();
  // Escape belongs to the top layer only: a sheet over the side panel closes alone.
  const sheet = createSheetMachine(
    () => props.open,
    () => props.onDismiss(),
    () => props.closable !== false && layer.isTop(),
  );
  const layer = createModalLayer({
    open: () => sheet.state() !== "closed",
    element: dialog,
  });
  const visible = () => sheet.state() === "open";
  return (
    <Show when={sheet.state() !== "closed"}>
      <div
        class="fixed inset-0 z-50 bg-black/60 backdrop-blur-[8px]"
        style={{ opacity: visible() ? 1 : 0, transition: "opacity 250ms ease-out" }}
        data-testid="sheet-backdrop"
        onClick={(event) => {
          if (event.target === event.currentTarget && props.closable !== false) sheet.close();
        }}
      />
      <div class="pointer-events-none fixed inset-x-0 top-0 z-50 flex justify-center">
        <div
          ref={setDialog}
          role="dialog"
          aria-modal="true"
          tabindex="-1"
          aria-label={props.label}
          data-state={sheet.state()}
          class={`bg-surface-raised pointer-events-auto max-h-screen overflow-y-auto rounded-b-[0.75rem] p-8 shadow-2xl ${visible() ? "sheet-visible" : "sheet-hidden"}`}
          style={{
            width: props.width ?? "25rem",
            "max-width": "100vw",
            opacity: visible() ? 1 : 0,
            transform: visible() ? "none" : "translateY(-100%)",
            transition: "transform 250ms cubic-bezier(0.16, 1, 0.3, 1), opacity 250ms ease-out",
          }}
        >
          {props.children}
        </div>
      </div>
    </Show>
  );
}

// The "[esc]" text button of a sheet's header.
export function EscButton(props: { onClick: () => void }) {
  return (
    <button
      type="button"
      class="text-foreground-secondary hover:text-foreground font-mono text-xs transition-colors"
      onClick={() => props.onClick()}
    >
      [esc]
    </button>
  );
}

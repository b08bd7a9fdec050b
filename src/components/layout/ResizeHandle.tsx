// The sidebar's resize handle: dragged with the pointer, moved with the arrow keys (Home and End
// for the limits), reset by a double click. Every finished change is stored.
import { createSignal, onCleanup, onMount } from "solid-js";
import {
  clampSidebarWidth,
  SIDEBAR_DEFAULT_WIDTH,
  SIDEBAR_MIN_WIDTH,
  storeSidebarWidth,
} from "./sidebar-width";

export interface ResizeHandleProps {
  width: number;
  onWidth: (width: number) => void;
  minWidth?: number;
  maxWidthFraction?: number;
}

export const KEY_STEP_PX = 10;
export const KEY_STEP_LARGE_PX = 50;

export function ResizeHandle(props: ResizeHandleProps) {
  const [drag, setDrag] = createSignal<{ x: number; width: number } | null>(null);
  const [hover, setHover] = createSignal(false);
  const [focused, setFocused] = createSignal(false);
  const [windowWidth, setWindowWidth] = createSignal(window.innerWidth);

  onMount(() => {
    const onResize = () => setWindowWidth(window.innerWidth);
    window.addEventListener("resize", onResize);
    onCleanup(() => window.removeEventListener("resize", onResize));
  });

  const minWidth = () => props.minWidth ?? SIDEBAR_MIN_WIDTH;
  const clamp = (width: number) =>
    clampSidebarWidth(width, windowWidth(), minWidth(), props.maxWidthFraction ?? 0.5);
  const maxWidth = () => clamp(Number.POSITIVE_INFINITY);

  // Ends a drag however it ends: a release, or a capture the handle lost (the pointer left the
  // window, another element or the system took it). Without it, later hovers would keep resizing.
  const endDrag = () => {
    if (!drag()) return;
    setDrag(null);
    storeSidebarWidth(props.width);
  };

  const setByKey = (width: number) => {
    const next = clamp(width);
    if (next === props.width) return;
    props.onWidth(next);
    storeSidebarWidth(next);
  };

  const onKeyDown = (event: KeyboardEvent) => {
    const step = event.shiftKey ? KEY_STEP_LARGE_PX : KEY_STEP_PX;
    switch (event.key) {
      case "ArrowLeft":
        setByKey(props.width - step);
        break;
      case "ArrowRight":
        setByKey(props.width + step);
        break;
      case "Home":
        setByKey(minWidth());
        break;
      case "End":
        setByKey(maxWidth());
        break;
      default:
        return;
    }
    event.preventDefault();
  };

  const lineClass = () =>
    drag() || focused() ? "bg-primary" : hover() ? "bg-border" : "bg-transparent";

  return (
    <div
      role="separator"
      aria-orientation="vertical"
      aria-label="Resize sidebar"
      aria-valuenow={props.width}
      aria-valuemin={minWidth()}
      aria-valuemax={maxWidth()}
      tabindex="0"
      class="relative -ml-1.5 w-3 shrink-0 cursor-col-resize self-stretch outline-none"
      classList={{ "select-none": drag() !== null }}
      data-testid="resize-handle"
      onPointerEnter={() => setHover(true)}
      onPointerLeave={() => setHover(false)}
      // Lit for keyboard focus only; a press with the pointer focuses it too.
      onFocus={(event) => setFocused(event.currentTarget.matches(":focus-visible"))}
      onBlur={() => setFocused(false)}
      onKeyDown={onKeyDown}
      onPointerDown={(event) => {
        event.currentTarget.setPointerCapture?.(event.pointerId);
        setDrag({ x: event.clientX, width: props.width });
        event.preventDefault();
      }}
      onPointerMove={(event) => {
        const start = drag();
        if (!start) return;
        props.onWidth(clamp(start.width + event.clientX - start.x));
      }}
      onPointerUp={(event) => {
        if (!drag()) return;
        event.currentTarget.releasePointerCapture?.(event.pointerId);
        endDrag();
      }}
      onLostPointerCapture={endDrag}
      onPointerCancel={endDrag}
      onDblClick={() => {
        props.onWidth(SIDEBAR_DEFAULT_WIDTH);
        storeSidebarWidth(SIDEBAR_DEFAULT_WIDTH);
      }}
    >
      <div
        class={`absolute inset-y-0 left-1/2 w-px transition-colors duration-150 ${lineClass()}`}
      />
    </div>
  );
}

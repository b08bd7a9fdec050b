import { createSignal } from "solid-js";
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

export function ResizeHandle(props: ResizeHandleProps) {
  const [drag, setDrag] = createSignal<{ x: number; width: number } | null>(null);
  const [hover, setHover] = createSignal(false);

  const lineClass = () => (drag() ? "bg-primary" : hover() ? "bg-border" : "bg-transparent");

  return (
    <div
      class="relative -ml-1.5 w-3 shrink-0 cursor-col-resize self-stretch"
      classList={{ "select-none": drag() !== null }}
      data-testid="resize-handle"
      onPointerEnter={() => setHover(true)}
      onPointerLeave={() => setHover(false)}
      onPointerDown={(event) => {
        event.currentTarget.setPointerCapture?.(event.pointerId);
        setDrag({ x: event.clientX, width: props.width });
        event.preventDefault();
      }}
      onPointerMove={(event) => {
        const start = drag();
        if (!start) return;
        props.onWidth(
          clampSidebarWidth(
            start.width + event.clientX - start.x,
            window.innerWidth,
            props.minWidth ?? SIDEBAR_MIN_WIDTH,
            props.maxWidthFraction ?? 0.5,
          ),
        );
      }}
      onPointerUp={(event) => {
        if (!drag()) return;
        event.currentTarget.releasePointerCapture?.(event.pointerId);
        setDrag(null);
        storeSidebarWidth(props.width);
      }}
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

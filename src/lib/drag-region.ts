// The page's top strip works as the window's title bar: a press there drags the window, except on
// anything the user can click or type into.
import { startDragging } from "./window-controls";
import { reportError } from "./errors";

// The same height as the `h-drag` spacing token of index.css.
export const DRAG_HEIGHT = 38;

const INTERACTIVE = "button, a, input, select, textarea, [role='button'], [data-no-drag]";

export function isInteractive(target: EventTarget | null): boolean {
  return target instanceof Element && target.closest(INTERACTIVE) !== null;
}

function drag() {
  startDragging().catch((error: unknown) => reportError("cannot drag the window", error));
}

// For drag strips: the primary button drags the window.
export function handleDragRegionMouseDown(event: MouseEvent): void {
  // The document-wide zone may have started this drag already.
  if (event.button !== 0 || event.defaultPrevented) return;
  drag();
}

let zoneInstalled = false;

// One document-wide listener, ahead of every element's own, for presses within the top `height`
// pixels (a press at exactly `height` counts as inside).
export function setupDragZone(height: number = DRAG_HEIGHT): void {
  if (zoneInstalled) return;
  zoneInstalled = true;
  document.addEventListener(
    "mousedown",
    (event) => {
      if (event.button !== 0 || event.clientY > height || isInteractive(event.target)) return;
      event.preventDefault();
      drag();
    },
    { capture: true },
  );
}

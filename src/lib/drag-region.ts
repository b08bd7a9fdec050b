// The page's top strip works as the window's title bar: a press there drags the window, a second
// press in the same place soon after toggles maximise, except on anything the user can click or
// type into.
import { startDragging, toggleMaximizeWindow } from "./window-controls";
import { reportError } from "./errors";

// The same height as the `h-drag` spacing token of index.css.
export const DRAG_HEIGHT = 38;

const INTERACTIVE = "button, a, input, select, textarea, [role='button'], [data-no-drag]";

export function isInteractive(target: EventTarget | null): boolean {
  return target instanceof Element && target.closest(INTERACTIVE) !== null;
}

// As a desktop's title bar counts a double click: the second press within this time and distance.
export const DOUBLE_PRESS_MS = 400;
const DOUBLE_PRESS_SLOP_PX = 4;

let lastPress: { time: number; x: number; y: number } | null = null;

// The window manager takes the pointer for a move drag, so the page may never see a dblclick;
// the presses themselves are counted instead.
function isSecondPress(event: MouseEvent): boolean {
  const time = performance.now();
  const previous = lastPress;
  const second =
    event.detail >= 2 ||
    (previous !== null &&
      time - previous.time <= DOUBLE_PRESS_MS &&
      Math.abs(event.clientX - previous.x) <= DOUBLE_PRESS_SLOP_PX &&
      Math.abs(event.clientY - previous.y) <= DOUBLE_PRESS_SLOP_PX);
  lastPress = second ? null : { time, x: event.clientX, y: event.clientY };
  return second;
}

function drag(event: MouseEvent) {
  if (isSecondPress(event)) {
    toggleMaximizeWindow().catch((error: unknown) =>
      reportError("cannot maximise the window", error),
    );
    return;
  }
  startDragging().catch((error: unknown) => reportError("cannot drag the window", error));
}

// For drag strips: the primary button drags the window.
export function handleDragRegionMouseDown(event: MouseEvent): void {
  // The document-wide zone may have started this drag already.
  if (event.button !== 0 || event.defaultPrevented) return;
  drag(event);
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
      drag(event);
    },
    { capture: true },
  );
}

// The page's top strip works as the window's title bar: a press there and a move of the pointer
// drag the window, a second press in the same place soon after toggles maximise, except on
// anything the user can click or type into.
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

// How far the pointer moves with the button held before the window manager is asked to move the
// window, as the system's own title bars wait (GTK's drag threshold). A move asked for on the
// press itself hands the pointer to the manager at once: the second press of a double press then
// reaches the manager instead of the page, and a maximised window may be restored for the move.
export const DRAG_THRESHOLD_PX = 8;

let lastPress: { time: number; x: number; y: number } | null = null;
// The press that will move the window once the pointer goes past the threshold.
let armed: { x: number; y: number } | null = null;

// The presses themselves are counted, as well as the click count the engine gives them.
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

let moveWatchInstalled = false;

// One set of window-wide listeners: the pointer keeps reporting to the page while its button,
// pressed in the page, is held, also outside the strip.
function watchArmedMoves() {
  if (moveWatchInstalled) return;
  moveWatchInstalled = true;
  const disarm = () => {
    armed = null;
  };
  window.addEventListener(
    "mousemove",
    (event) => {
      if (!armed) return;
      if ((event.buttons & 1) === 0) return disarm();
      const far =
        Math.abs(event.clientX - armed.x) > DRAG_THRESHOLD_PX ||
        Math.abs(event.clientY - armed.y) > DRAG_THRESHOLD_PX;
      if (!far) return;
      disarm();
      startDragging().catch((error: unknown) => reportError("cannot drag the window", error));
    },
    { capture: true },
  );
  window.addEventListener("mouseup", disarm, { capture: true });
  window.addEventListener("blur", disarm);
}

function drag(event: MouseEvent) {
  if (isSecondPress(event)) {
    armed = null;
    toggleMaximizeWindow().catch((error: unknown) =>
      reportError("cannot maximise the window", error),
    );
    return;
  }
  watchArmedMoves();
  armed = { x: event.clientX, y: event.clientY };
}

// For drag strips: the primary button, pressed and moved, drags the window.
export function handleDragRegionMouseDown(event: MouseEvent): void {
  // The document-wide zone may have started this drag already.
  if (event.button !== 0 || event.defaultPrevented) return;
  // No text selection while the pointer moves toward the threshold.
  event.preventDefault();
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

// Ctrl+Q quits from anywhere in the page, as in every desktop application; the shell's exit steps
// run as for any other close of the last window.
import { reportError } from "./errors";
import { closeWindow } from "./window-controls";

export function isQuitShortcut(event: KeyboardEvent): boolean {
  return event.ctrlKey && !event.altKey && !event.metaKey && event.key.toLowerCase() === "q";
}

let installed = false;

export function setupQuitShortcut(): void {
  if (installed) return;
  installed = true;
  document.addEventListener(
    "keydown",
    (event) => {
      if (!isQuitShortcut(event)) return;
      event.preventDefault();
      closeWindow().catch((error: unknown) => reportError("cannot close the window", error));
    },
    { capture: true },
  );
}

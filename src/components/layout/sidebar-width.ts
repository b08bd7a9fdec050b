// The sidebar's width, the only thing the page keeps in the browser's storage.
export const SIDEBAR_STORAGE_KEY = "quillbox:sidebar-width";
export const SIDEBAR_DEFAULT_WIDTH = 300;
export const SIDEBAR_MIN_WIDTH = 200;

// The maximum is not applied here: a width stored in a wide window survives a narrower start.
export function loadSidebarWidth(): number {
  try {
    const stored = localStorage.getItem(SIDEBAR_STORAGE_KEY);
    if (stored === null || stored.trim() === "") return SIDEBAR_DEFAULT_WIDTH;
    const width = Number(stored);
    return Number.isFinite(width) && width >= SIDEBAR_MIN_WIDTH ? width : SIDEBAR_DEFAULT_WIDTH;
  } catch {
    return SIDEBAR_DEFAULT_WIDTH;
  }
}

export function storeSidebarWidth(width: number): void {
  try {
    localStorage.setItem(SIDEBAR_STORAGE_KEY, String(width));
  } catch {
    // The width still applies until the page reloads.
  }
}

// The minimum wins when the window is narrower than twice the minimum.
export function clampSidebarWidth(
  width: number,
  windowWidth: number,
  minWidth = SIDEBAR_MIN_WIDTH,
  maxWidthFraction = 0.5,
): number {
  return Math.max(Math.min(width, Math.floor(windowWidth * maxWidthFraction)), minWidth);
}

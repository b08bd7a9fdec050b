import { afterEach, describe, expect, it, vi } from "vitest";
import { clampSidebarWidth, loadSidebarWidth, SIDEBAR_STORAGE_KEY } from "./sidebar-width";

afterEach(() => {
  localStorage.clear();
  vi.restoreAllMocks();
});

describe("sidebar width", () => {
  it.each([
    [null, 300],
    ["", 300],
    ["abc", 300],
    ["150", 300],
    ["200", 200],
    ["640", 640],
    ["Infinity", 300],
  ])("a stored %j loads as %d", (stored, width) => {
    if (stored !== null) localStorage.setItem(SIDEBAR_STORAGE_KEY, stored);
    expect(loadSidebarWidth()).toBe(width);
  });

  it("loads the default when the storage cannot be reached", () => {
    vi.spyOn(Storage.prototype, "getItem").mockImplementation(() => {
      throw new Error("denied");
    });
    expect(loadSidebarWidth()).toBe(300);
  });

  it.each([
    [800, 1000, 500],
    [300, 1000, 300],
    [120, 1000, 200],
    [500, 380, 200],
    [333, 667, 333],
  ])("a drag to %d in a %d px window gives %d", (width, windowWidth, result) => {
    expect(clampSidebarWidth(width, windowWidth)).toBe(result);
  });
});

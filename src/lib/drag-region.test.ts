import { afterEach, beforeAll, describe, expect, it } from "vitest";
import { installStandInBridge, type StandInBridge } from "../testing/stand-in-bridge";
import {
  DOUBLE_PRESS_MS,
  DRAG_THRESHOLD_PX,
  handleDragRegionMouseDown,
  setupDragZone,
} from "./drag-region";
import { isQuitShortcut } from "./quit-shortcut";

let bridge: StandInBridge;
const drags = () => bridge.calls.filter((c) => c.command === "plugin:window|start_dragging").length;

const toggles = () =>
  bridge.calls.filter((c) => c.command === "plugin:window|internal_toggle_maximize").length;

function press(target: Element, clientY: number, button = 0, clientX = 0): MouseEvent {
  const event = new MouseEvent("mousedown", {
    bubbles: true,
    cancelable: true,
    clientY,
    clientX,
    button,
  });
  target.dispatchEvent(event);
  return event;
}

// The pointer moved to a place, with the primary button held or not.
function move(clientX: number, clientY: number, held = true) {
  window.dispatchEvent(
    new MouseEvent("mousemove", { bubbles: true, clientX, clientY, buttons: held ? 1 : 0 }),
  );
}

function release() {
  window.dispatchEvent(new MouseEvent("mouseup", { bubbles: true, button: 0 }));
}

// A press and a move of the pointer well past the threshold, as a user drags.
function pressAndDrag(target: Element, clientY: number, button = 0, clientX = 0): MouseEvent {
  const event = press(target, clientY, button, clientX);
  move(clientX + DRAG_THRESHOLD_PX + 2, clientY);
  release();
  return event;
}

beforeAll(() => {
  setupDragZone(38);
  setupDragZone(38); // registered once only
});
afterEach(() => {
  document.body.innerHTML = "";
  delete window.__quillbox;
});

describe("drag zone", () => {
  it.each([
    ["an empty area at y = 38", "div", 38, 0, 1],
    ["an empty area at y = 0", "div", 0, 0, 1],
    ["an empty area at y = 39", "div", 39, 0, 0],
    ["a button in the strip", "button", 10, 0, 0],
    ["text inside a link", "a > span", 10, 0, 0],
    ["an element marked not to drag", "[data-no-drag] > span", 10, 0, 0],
    ["the right button", "div", 10, 2, 0],
  ])("a press on %s starts %d drags", (_, selector, y, button, expected) => {
    bridge = installStandInBridge({ "plugin:window|start_dragging": null });
    document.body.innerHTML = `<div><button>x</button><a href="#"><span>link</span></a><p data-no-drag><span>t</span></p></div>`;
    const target = document.querySelector(selector.includes("button") ? "button" : selector)!;
    const event = pressAndDrag(target, y, button);
    expect(drags()).toBe(expected);
    expect(event.defaultPrevented).toBe(expected === 1);
  });

  it("lets a drag strip below the zone drag with the primary button only", () => {
    bridge = installStandInBridge({ "plugin:window|start_dragging": null });
    const strip = document.createElement("div");
    strip.addEventListener("mousedown", handleDragRegionMouseDown);
    document.body.append(strip);
    pressAndDrag(strip, 200, 2);
    expect(drags()).toBe(0);
    pressAndDrag(strip, 200, 0, 1000);
    expect(drags()).toBe(1);
    // Inside the zone the press starts one drag, not two.
    pressAndDrag(strip, 20, 0, 2000);
    expect(drags()).toBe(2);
  });

  let moveCaseX = 5000;
  it.each([
    // what the pointer does after the press, and how many moves the window manager is asked for
    ["stays within the threshold", [[DRAG_THRESHOLD_PX, -DRAG_THRESHOLD_PX, true]], 0],
    ["goes past it across", [[DRAG_THRESHOLD_PX + 1, 0, true]], 1],
    ["goes past it down", [[0, DRAG_THRESHOLD_PX + 1, true]], 1],
    [
      "goes on moving after the drag began",
      [
        [20, 0, true],
        [40, 5, true],
      ],
      1,
    ],
    ["goes past it with the button released", [[40, 0, false]], 0],
    [
      "comes back after a release",
      [
        [2, 0, true],
        [0, 0, false],
        [40, 0, true],
      ],
      0,
    ],
  ] as const)("a press whose pointer %s asks for %d moves", (_, moves, expected) => {
    bridge = installStandInBridge({ "plugin:window|start_dragging": null });
    const strip = document.createElement("div");
    document.body.append(strip);
    // Far from every other press, so that none makes a double press with it.
    const at = { x: (moveCaseX += 100), y: 10 };
    press(strip, at.y, 0, at.x);
    expect(drags()).toBe(0);
    for (const [dx, dy, held] of moves) move(at.x + dx, at.y + dy, held);
    expect(drags()).toBe(expected);
    release();
  });
});

describe("double press in the strip", () => {
  let caseX = 200;
  it.each([
    // the second press: how long after the first, how far from it, and whether it toggles
    ["soon, in the same place", 0, 0, 0, 1],
    ["soon, a few pixels away", 0, 3, 1, 1],
    ["soon, far away", 0, 40, 0, 0],
    ["after the double-click time", DOUBLE_PRESS_MS + 50, 0, 0, 0],
  ])("a second press %s", async (_, after, dx, dy, t) => {
    bridge = installStandInBridge({
      "plugin:window|start_dragging": null,
      "plugin:window|internal_toggle_maximize": null,
    });
    const strip = document.createElement("div");
    document.body.append(strip);
    // Far from every other test's presses, so none of them counts as the first press.
    const x = (caseX += 100);
    press(strip, 10, 0, x);
    release();
    if (after > 0) await new Promise((resolve) => setTimeout(resolve, after));
    press(strip, 10 + dy, 0, x + dx);
    // Neither press has moved the window: the manager never took the pointer from the page.
    expect([drags(), toggles()]).toEqual([0, t]);
    // A toggling press moves nothing when the pointer moves on; a first press does.
    move(x + dx + 40, 10 + dy);
    expect(drags()).toBe(t === 1 ? 0 : 1);
    release();
    // After a double press a third press starts over and drags; after two single presses it
    // makes a double press with the second.
    pressAndDrag(strip, 10 + dy, 0, x + dx);
    expect([drags(), toggles()]).toEqual([1, 1]);
  });

  it("counts the engine's own double click even when its presses lie far apart", () => {
    bridge = installStandInBridge({ "plugin:window|internal_toggle_maximize": null });
    const strip = document.createElement("div");
    document.body.append(strip);
    strip.dispatchEvent(
      new MouseEvent("mousedown", { bubbles: true, clientX: 9000, clientY: 10, detail: 2 }),
    );
    expect(toggles()).toBe(1);
  });
});

describe("quit shortcut", () => {
  it.each([
    [{ ctrlKey: true, key: "q" }, true],
    [{ ctrlKey: true, key: "Q" }, true],
    [{ ctrlKey: true, shiftKey: true, key: "Q" }, true],
    [{ key: "q" }, false],
    [{ ctrlKey: true, altKey: true, key: "q" }, false],
    [{ ctrlKey: true, key: "w" }, false],
  ])("%o quits: %s", (init, expected) => {
    expect(isQuitShortcut(new KeyboardEvent("keydown", init))).toBe(expected);
  });
});

import { afterEach, beforeAll, describe, expect, it } from "vitest";
import { installStandInBridge, type StandInBridge } from "../testing/stand-in-bridge";
import { DOUBLE_PRESS_MS, handleDragRegionMouseDown, setupDragZone } from "./drag-region";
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
    const event = press(target, y, button);
    expect(drags()).toBe(expected);
    expect(event.defaultPrevented).toBe(expected === 1);
  });

  it("lets a drag strip below the zone drag with the primary button only", () => {
    bridge = installStandInBridge({ "plugin:window|start_dragging": null });
    const strip = document.createElement("div");
    strip.addEventListener("mousedown", handleDragRegionMouseDown);
    document.body.append(strip);
    press(strip, 200, 2);
    expect(drags()).toBe(0);
    press(strip, 200);
    expect(drags()).toBe(1);
    // Inside the zone the press starts one drag, not two.
    press(strip, 20);
    expect(drags()).toBe(2);
  });
});

describe("double press in the strip", () => {
  let caseX = 200;
  it.each([
    // the second press: how long after the first, how far from it, and what it does
    ["soon, in the same place", 0, 0, 0, 1, 1],
    ["soon, a few pixels away", 0, 3, 1, 1, 1],
    ["soon, far away", 0, 40, 0, 2, 0],
    ["after the double-click time", DOUBLE_PRESS_MS + 50, 0, 0, 2, 0],
  ])("a second press %s gives %d drags and %d maximise toggles", async (_, after, dx, dy, d, t) => {
    bridge = installStandInBridge({
      "plugin:window|start_dragging": null,
      "plugin:window|internal_toggle_maximize": null,
    });
    const strip = document.createElement("div");
    document.body.append(strip);
    // Far from every other test's presses, so none of them counts as the first press.
    const x = (caseX += 100);
    press(strip, 10, 0, x);
    if (after > 0) await new Promise((resolve) => setTimeout(resolve, after));
    press(strip, 10 + dy, 0, x + dx);
    expect([drags(), toggles()]).toEqual([d, t]);
    // A third press starts over: it drags again.
    press(strip, 10 + dy, 0, x + dx);
    expect(drags()).toBe(d + (t === 1 ? 1 : 0));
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

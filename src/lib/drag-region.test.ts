import { afterEach, beforeAll, describe, expect, it } from "vitest";
import { installStandInBridge, type StandInBridge } from "../testing/stand-in-bridge";
import { handleDragRegionMouseDown, setupDragZone } from "./drag-region";

let bridge: StandInBridge;
const drags = () => bridge.calls.filter((c) => c.command === "plugin:window|start_dragging").length;

function press(target: Element, clientY: number, button = 0): MouseEvent {
  const event = new MouseEvent("mousedown", { bubbles: true, cancelable: true, clientY, button });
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

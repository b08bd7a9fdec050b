import { createRoot } from "solid-js";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createUserActivity, IDLE_AFTER_MS, type UserActivity } from "./user-activity";

class FakeDocument extends EventTarget {
  visibilityState: DocumentVisibilityState = "visible";
  hide(hidden: boolean) {
    this.visibilityState = hidden ? "hidden" : "visible";
    this.dispatchEvent(new Event("visibilitychange"));
  }
}

let activity: UserActivity;
let target: EventTarget;
let doc: FakeDocument;

beforeEach(() => {
  vi.useFakeTimers();
  target = new EventTarget();
  doc = new FakeDocument();
  activity = createRoot(() => createUserActivity(target, doc as unknown as Document));
});
afterEach(() => {
  activity.dispose();
  vi.useRealTimers();
});

describe("user activity", () => {
  it("starts idle and is active from an input until a minute without one", () => {
    expect(activity.active()).toBe(false);
    target.dispatchEvent(new Event("pointermove"));
    expect(activity.active()).toBe(true);
    vi.advanceTimersByTime(IDLE_AFTER_MS - 1000);
    target.dispatchEvent(new Event("keydown")); // a later input starts the minute again
    vi.advanceTimersByTime(IDLE_AFTER_MS - 1);
    expect(activity.active()).toBe(true);
    vi.advanceTimersByTime(1);
    expect(activity.active()).toBe(false);
  });

  it.each(["pointermove", "pointerdown", "keydown", "wheel"])("%s counts as an input", (name) => {
    target.dispatchEvent(new Event(name));
    expect(activity.active()).toBe(true);
  });

  it("is idle while the page is hidden, whatever the inputs", () => {
    target.dispatchEvent(new Event("pointermove"));
    doc.hide(true);
    expect(activity.active()).toBe(false);
    doc.hide(false);
    expect(activity.active()).toBe(true);
  });

  it("hears nothing once disposed", () => {
    activity.dispose();
    target.dispatchEvent(new Event("pointermove"));
    expect(activity.active()).toBe(false);
  });
});

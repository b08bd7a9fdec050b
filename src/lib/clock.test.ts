import { createRenderEffect, createRoot, createSignal } from "solid-js";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createClock, createElapsedText } from "./clock";

beforeEach(() => vi.useFakeTimers({ now: 1_000_000 }));
afterEach(() => vi.useRealTimers());

// A clock or elapsed text over a switch, in a root of its own, driven from outside it.
function switched<T>(initially: boolean, create: (on: () => boolean) => T) {
  return createRoot((dispose) => {
    const [on, setOn] = createSignal(initially);
    return { value: create(on), setOn, dispose };
  });
}

describe("createClock", () => {
  it("moves every period while it runs and holds no timer while stopped", () => {
    const { value: clock, setOn, dispose } = switched(true, (on) => createClock(60_000, on));
    expect(clock()).toBe(1_000_000);

    vi.advanceTimersByTime(59_999);
    expect(clock()).toBe(1_000_000);
    vi.advanceTimersByTime(1);
    expect(clock()).toBe(1_060_000);

    setOn(false);
    expect(vi.getTimerCount()).toBe(0);
    vi.advanceTimersByTime(120_000);
    expect(clock()).toBe(1_060_000);

    // Started again, it reads the time at once.
    setOn(true);
    expect(clock()).toBe(1_180_000);
    dispose();
    expect(vi.getTimerCount()).toBe(0);
  });
});

describe("createElapsedText", () => {
  it("counts from each start, by the second, and is empty between runs", () => {
    const { value: elapsed, setOn, dispose } = switched(false, (on) => createElapsedText(on));
    // Each step: time passed, then the switch, then what it reads and how many timers run.
    const steps: [number, boolean, string, number][] = [
      [0, false, "", 0],
      [30_000, true, "0:00", 1],
      [999, true, "0:00", 1],
      [64_001, true, "1:05", 1],
      [0, false, "", 0],
      [10_000, true, "0:00", 1],
      [3_600_000, true, "1:00:00", 1],
    ];
    for (const [passed, on, text, timers] of steps) {
      vi.advanceTimersByTime(passed);
      setOn(on);
      expect([elapsed(), vi.getTimerCount()]).toEqual([text, timers]);
    }
    dispose();
    expect(vi.getTimerCount()).toBe(0);
  });

  it("redraws what reads it once a second", () => {
    const drawn: string[] = [];
    const { setOn, dispose } = switched(false, (on) => {
      const elapsed = createElapsedText(on);
      createRenderEffect(() => drawn.push(elapsed()));
    });
    setOn(true);
    vi.advanceTimersByTime(2_500);
    setOn(false);
    expect(drawn).toEqual(["", "0:00", "0:01", "0:02", ""]);
    dispose();
  });
});

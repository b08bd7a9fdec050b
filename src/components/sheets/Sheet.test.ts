import { createRoot, createSignal } from "solid-js";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ANIMATION_MS, createSheetMachine } from "./Sheet";

const FRAME_MS = 16;

beforeEach(() => {
  vi.useFakeTimers({
    toFake: ["setTimeout", "clearTimeout", "requestAnimationFrame", "cancelAnimationFrame"],
  });
});
afterEach(() => vi.useRealTimers());

function mount(closable = () => true) {
  return createRoot((dispose) => {
    const [open, setOpen] = createSignal(false);
    const onDismiss = vi.fn();
    const sheet = createSheetMachine(open, onDismiss, closable);
    return { sheet, setOpen, onDismiss, dispose };
  });
}

const escape = () => document.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape" }));

describe("sheet state machine", () => {
  it("paints hidden once, opens after two frames and dismisses 250 ms after a close", () => {
    const { sheet, setOpen, onDismiss, dispose } = mount();
    expect(sheet.state()).toBe("closed");
    setOpen(true);
    expect(sheet.state()).toBe("opening");
    vi.advanceTimersByTime(FRAME_MS);
    expect(sheet.state()).toBe("opening");
    vi.advanceTimersByTime(FRAME_MS);
    expect(sheet.state()).toBe("open");
    setOpen(false);
    expect(sheet.state()).toBe("closing");
    vi.advanceTimersByTime(ANIMATION_MS - 1);
    expect(onDismiss).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1);
    expect(sheet.state()).toBe("closed");
    expect(onDismiss).toHaveBeenCalledOnce();
    dispose();
  });

  it("takes Escape only while open, and never while a submission holds it", () => {
    let closable = true;
    const { sheet, setOpen, onDismiss, dispose } = mount(() => closable);
    setOpen(true);
    escape();
    expect(sheet.state()).toBe("opening");
    vi.advanceTimersByTime(2 * FRAME_MS);
    closable = false;
    escape();
    expect(sheet.state()).toBe("open");
    closable = true;
    escape();
    expect(sheet.state()).toBe("closing");
    escape();
    vi.advanceTimersByTime(ANIMATION_MS);
    expect(onDismiss).toHaveBeenCalledOnce();
    dispose();
  });

  it("a reopening during the close cancels the dismissal", () => {
    const { sheet, setOpen, onDismiss, dispose } = mount();
    setOpen(true);
    vi.advanceTimersByTime(2 * FRAME_MS);
    setOpen(false);
    vi.advanceTimersByTime(ANIMATION_MS / 2);
    setOpen(true);
    vi.advanceTimersByTime(ANIMATION_MS + 2 * FRAME_MS);
    expect(sheet.state()).toBe("open");
    expect(onDismiss).not.toHaveBeenCalled();
    dispose();
  });

  it("an opening closed before its frames goes straight to closing", () => {
    const { sheet, setOpen, onDismiss, dispose } = mount();
    setOpen(true);
    setOpen(false);
    expect(sheet.state()).toBe("closing");
    vi.advanceTimersByTime(ANIMATION_MS + 2 * FRAME_MS);
    expect(sheet.state()).toBe("closed");
    expect(onDismiss).toHaveBeenCalledOnce();
    dispose();
  });

  it("stops listening and cancels its timers when disposed", () => {
    const { sheet, setOpen, onDismiss, dispose } = mount();
    setOpen(true);
    vi.advanceTimersByTime(2 * FRAME_MS);
    sheet.close();
    dispose();
    vi.advanceTimersByTime(ANIMATION_MS);
    expect(onDismiss).not.toHaveBeenCalled();
    expect(vi.getTimerCount()).toBe(0);
  });
});

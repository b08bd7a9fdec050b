import { createSignal } from "solid-js";
import { render } from "solid-js/web";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ANIMATION_MS, SidePanel } from "./SidePanel";

let dispose: (() => void) | undefined;
beforeEach(() => vi.useFakeTimers());
afterEach(() => {
  dispose?.();
  document.body.textContent = "";
  vi.useRealTimers();
});

function mountPanel() {
  const [open, setOpen] = createSignal(true);
  const onDismiss = vi.fn();
  const root = document.createElement("div");
  document.body.append(root);
  dispose = render(
    () => (
      <SidePanel open={open()} onDismiss={onDismiss}>
        <button type="button">first</button>
        <button type="button">last</button>
      </SidePanel>
    ),
    root,
  );
  const state = () =>
    root.querySelector("[data-testid=side-panel]")?.getAttribute("data-state") ?? "closed";
  const key = (init: KeyboardEventInit) =>
    document.dispatchEvent(
      new KeyboardEvent("keydown", { bubbles: true, cancelable: true, ...init }),
    );
  return { root, setOpen, onDismiss, state, key };
}

describe("SidePanel", () => {
  it("opens over two frames, focuses its first control and traps Tab", async () => {
    const { root, state, key } = mountPanel();
    expect(state()).toBe("opening");
    await vi.advanceTimersByTimeAsync(40);
    expect(state()).toBe("open");
    const [first, last] = root.querySelectorAll("button");
    expect(document.activeElement).toBe(first);
    last.focus();
    key({ key: "Tab" });
    expect(document.activeElement).toBe(first);
    key({ key: "Tab", shiftKey: true });
    expect(document.activeElement).toBe(last);
  });

  it("closes on Escape after its animation, and a reopening during the close cancels it", async () => {
    const { setOpen, onDismiss, state, key } = mountPanel();
    await vi.advanceTimersByTimeAsync(40);
    setOpen(false);
    expect(state()).toBe("closing");
    await vi.advanceTimersByTimeAsync(ANIMATION_MS - 50);
    setOpen(true);
    await vi.advanceTimersByTimeAsync(ANIMATION_MS);
    expect(onDismiss).not.toHaveBeenCalled();
    expect(state()).toBe("open");

    key({ key: "Escape" });
    await vi.advanceTimersByTimeAsync(ANIMATION_MS - 1);
    expect(onDismiss).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    expect(onDismiss).toHaveBeenCalledTimes(1);
    expect(state()).toBe("closed");
  });
});

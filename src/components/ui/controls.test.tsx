import { createSignal } from "solid-js";
import { render } from "solid-js/web";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { Button } from "./Button";
import { NumberMorph } from "./NumberMorph";
import { SegmentedControl } from "./SegmentedControl";

let dispose: (() => void) | undefined;
function mount(view: () => import("solid-js").JSX.Element): HTMLElement {
  const root = document.createElement("div");
  document.body.append(root);
  dispose = render(view, root);
  return root;
}

afterEach(() => {
  dispose?.();
  document.body.innerHTML = "";
  vi.unstubAllGlobals();
});

describe("Button", () => {
  it("brackets its label with thin spaces, also when disabled", () => {
    const onClick = vi.fn();
    const root = mount(() => (
      <>
        <Button onClick={onClick}>sync</Button>
        <Button variant="danger" disabled onClick={onClick}>
          delete
        </Button>
      </>
    ));
    const [enabled, disabled] = root.querySelectorAll("button");
    expect(enabled.textContent).toBe("[\u2009sync\u2009]");
    expect(enabled.type).toBe("button");
    expect(disabled.textContent).toBe("[\u2009delete\u2009]");
    expect(disabled.disabled).toBe(true);
    expect(disabled.className).toContain("disabled:opacity-50");
    enabled.click();
    disabled.click();
    expect(onClick).toHaveBeenCalledTimes(1);
  });
});

// Animation frames driven by hand: each step advances the clock and runs the pending frames.
function manualFrames() {
  let now = 0;
  let pending = new Map<number, FrameRequestCallback>();
  let next = 1;
  vi.stubGlobal("requestAnimationFrame", (cb: FrameRequestCallback) => {
    pending.set(next, cb);
    return next++;
  });
  vi.stubGlobal("cancelAnimationFrame", (id: number) => pending.delete(id));
  vi.spyOn(performance, "now").mockImplementation(() => now);
  return {
    advance(ms: number) {
      now += ms;
      const run = pending;
      pending = new Map();
      run.forEach((cb) => cb(now));
    },
    get pending() {
      return pending.size;
    },
  };
}

describe("NumberMorph", () => {
  beforeEach(() => {
    vi.stubGlobal("matchMedia", () => ({ matches: false }));
  });

  it("counts towards a new value and restarts from the last value reached", () => {
    const frames = manualFrames();
    const [value, setValue] = createSignal(10);
    const root = mount(() => <NumberMorph value={value()} />);
    expect(root.textContent).toBe("10");

    setValue(20);
    frames.advance(150); // t = 0.5 → 10 + 10 × 0.75
    expect(root.textContent).toBe("18");

    setValue(30);
    frames.advance(0);
    expect(root.textContent).toBe("10");
    frames.advance(300);
    expect(root.textContent).toBe("30");
    expect(frames.pending).toBe(0);

    setValue(30);
    expect(frames.pending).toBe(0);
  });

  it("shows new values at once when the user prefers reduced motion, and cancels on disposal", () => {
    vi.stubGlobal("matchMedia", () => ({ matches: true }));
    const frames = manualFrames();
    const [value, setValue] = createSignal(1);
    const root = mount(() => <NumberMorph value={value()} />);
    setValue(500);
    expect(root.textContent).toBe("500");
    expect(frames.pending).toBe(0);

    vi.stubGlobal("matchMedia", () => ({ matches: false }));
    const [other, setOther] = createSignal(0);
    const second = mount(() => <NumberMorph value={other()} />);
    setOther(100);
    expect(frames.pending).toBe(1);
    dispose?.();
    expect(frames.pending).toBe(0);
    expect(second.textContent).toBe("");
  });
});

describe("SegmentedControl", () => {
  it("reports every click, the selected segment included, and keeps no selection itself", () => {
    manualFrames();
    const onChange = vi.fn();
    const root = mount(() => (
      <SegmentedControl
        options={[
          { value: "all", label: "All" },
          { value: "synced", label: "Synced" },
        ]}
        value="all"
        onChange={onChange}
      />
    ));
    const buttons = [...root.querySelectorAll<HTMLButtonElement>("[data-segment]")];
    expect(buttons.map((b) => b.textContent)).toEqual(["All", "Synced"]);
    buttons[0].click();
    buttons[1].click();
    expect(onChange.mock.calls).toEqual([["all"], ["synced"]]);
    expect(buttons[0].getAttribute("aria-pressed")).toBe("true");
    expect(buttons[1].className).toContain("text-foreground-muted");
  });
});

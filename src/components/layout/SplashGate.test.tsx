import { render } from "solid-js/web";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installStandInBridge } from "../../testing/stand-in-bridge";
import { SplashGate, useSplashGate, type SplashGateContextValue } from "./SplashGate";

let dispose: (() => void) | undefined;

function mountGate() {
  let gate!: SplashGateContextValue;
  const Probe = () => {
    gate = useSplashGate();
    return <p>content</p>;
  };
  dispose = render(
    () => (
      <SplashGate>
        <Probe />
      </SplashGate>
    ),
    document.body,
  );
  const phase = () =>
    document.querySelector("[data-splash-phase]")?.getAttribute("data-splash-phase");
  return { gate: () => gate, phase };
}

beforeEach(() => {
  vi.useFakeTimers();
  installStandInBridge({ "plugin:window|show": null });
});
afterEach(() => {
  dispose?.();
  vi.useRealTimers();
  delete window.__quillbox;
});

describe("splash", () => {
  it.each([
    ["early", 50, 400],
    ["late", 2000, 2000],
  ])("a screen ready %s is shown after the later of readiness and 400 ms", (_, readyAt, fadeAt) => {
    const { gate, phase } = mountGate();
    expect(document.body.textContent).toContain("content"); // mounted from the start
    expect(document.body.textContent).toContain("Loading…");
    vi.advanceTimersByTime(readyAt);
    expect(phase()).toBe("splash");
    gate().signalReady();
    if (fadeAt > readyAt) {
      vi.advanceTimersByTime(fadeAt - readyAt - 1);
      expect(phase()).toBe("splash");
      vi.advanceTimersByTime(1);
    }
    expect(phase()).toBe("fading");
    vi.advanceTimersByTime(299);
    expect(phase()).toBe("fading");
    vi.advanceTimersByTime(1);
    expect(phase()).toBe("content");
    expect(document.querySelector("[data-testid='splash']")).toBeNull();
    gate().signalReady();
    expect(phase()).toBe("content");
  });

  it("stays up without readiness and shows the latest message", () => {
    const { gate, phase } = mountGate();
    gate().setMessage("Loading library…");
    vi.advanceTimersByTime(10_000);
    expect(phase()).toBe("splash");
    expect(document.querySelector("[data-testid='splash']")?.textContent).toContain(
      "Loading library…",
    );
  });

  it("asks the shell to show the window once the backdrop has loaded", () => {
    const bridge = installStandInBridge({ "plugin:window|show": null });
    mountGate();
    expect(bridge.calls).toEqual([]);
    document.querySelector("img")?.dispatchEvent(new Event("load"));
    expect(bridge.calls.map((c) => c.command)).toEqual(["plugin:window|show"]);
  });

  it("skips drawing the backdrop only while an opaque screen covers it after the fade", () => {
    const { gate, phase } = mountGate();
    const hidden = () =>
      document.querySelector<HTMLElement>("[data-testid='splash-photo']")?.style.visibility ===
      "hidden";
    const release = gate().coverBackdrop();
    const second = gate().coverBackdrop();
    gate().signalReady();
    vi.advanceTimersByTime(400);
    expect(phase()).toBe("fading");
    expect(hidden()).toBe(false); // seen through the fading content
    vi.advanceTimersByTime(300);
    expect(hidden()).toBe(true);
    release();
    release(); // a second call of the same release changes nothing
    expect(hidden()).toBe(true);
    second();
    expect(hidden()).toBe(false);
  });

  it("refuses to be used outside the gate", () => {
    expect(() => useSplashGate()).toThrow("useSplashGate must be used within SplashGate");
  });
});

import { render } from "solid-js/web";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installStandInBridge } from "../../testing/stand-in-bridge";
import { RootBoundary } from "./RootBoundary";
import { SplashGate } from "./SplashGate";

let dispose: (() => void) | undefined;

beforeEach(() => {
  vi.useFakeTimers();
  vi.spyOn(console, "error").mockImplementation(() => {});
});
afterEach(() => {
  dispose?.();
  vi.useRealTimers();
  vi.restoreAllMocks();
  delete window.__quillbox;
});

describe("root boundary", () => {
  it("ends the splash with the crash fallback and reports the error once, as handled", () => {
    const dom = (window as unknown as { happyDOM: { setURL(url: string): void } }).happyDOM;
    dom.setURL("quillbox://localhost/index.html");
    const bridge = installStandInBridge({ "plugin:crash-report|envelope": null });
    const Broken = (): null => {
      throw new Error("the producer list is not a list");
    };
    dispose = render(
      () => (
        <SplashGate>
          <RootBoundary>
            <Broken />
          </RootBoundary>
        </SplashGate>
      ),
      document.body,
    );
    vi.advanceTimersByTime(1500);
    const phase = document.querySelector("[data-splash-phase]")?.getAttribute("data-splash-phase");
    expect(phase).toBe("content");
    expect(document.body.textContent).toContain("Something went wrong");
    expect(document.body.textContent).toContain(
      "An unexpected error occurred. Try restarting the application.",
    );
    expect(document.body.textContent).toContain("the producer list is not a list");
    const envelopes = bridge.calls.filter((c) => c.command === "plugin:crash-report|envelope");
    expect(envelopes).toHaveLength(1);
    expect(envelopes[0].args.envelope).toMatchObject({
      exception: {
        values: [{ value: "the producer list is not a list", mechanism: { handled: true } }],
      },
    });
  });
});

import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

type Call = { command: string; args: Record<string, unknown> };

// Fresh modules per test: the crash-report client's "stop passing" switch lives for a page load.
async function load(answer: (call: Call) => Promise<unknown> = () => Promise.resolve(null)) {
  vi.resetModules();
  const calls: Call[] = [];
  window.__quillbox = {
    invoke(command, args) {
      calls.push({ command, args });
      return answer({ command, args });
    },
  };
  const crash = await import("./crash-reports");
  const analytics = await import("./analytics");
  const errors = await import("./errors");
  return { calls, crash, analytics, errors };
}

const PAGE_URL = "quillbox://localhost/index.html";

// Runs `fn` while the test page sits at the shell's page address.
function atPageOrigin(fn: () => void) {
  const dom = (window as unknown as { happyDOM: { setURL(url: string): void } }).happyDOM;
  const before = window.location.href;
  dom.setURL(PAGE_URL);
  try {
    fn();
  } finally {
    dom.setURL(before);
  }
}

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

beforeEach(() => {
  vi.spyOn(console, "error").mockImplementation(() => {});
  vi.spyOn(console, "debug").mockImplementation(() => {});
});
afterEach(() => {
  delete window.__quillbox;
  vi.restoreAllMocks();
});

describe("crash reports", () => {
  it.each([
    ["no address", undefined, true],
    ["the page itself", "quillbox://localhost/index.html", true],
    ["the page's origin alone", "quillbox://localhost", true],
    ["an outside web address", "https://example.org/page", false],
    ["a look-alike host", "quillbox://localhost.example.org/", false],
  ])("an event from %s is %s kept", async (_, url, kept) => {
    const { crash } = await load();
    const event = crash.buildEvent(new Error("boom"));
    event.request = url === undefined ? undefined : { url };
    expect(crash.keepEvent(event)).toBe(kept);
  });

  it("reportError logs, then passes the error tagged as the renderer's", async () => {
    const { calls, crash, errors } = await load();
    const error = new TypeError("bad value");
    atPageOrigin(() => errors.reportError("loading the producers failed", error));
    expect(console.error).toHaveBeenCalledWith("loading the producers failed", error);
    expect(calls).toHaveLength(1);
    expect(calls[0].command).toBe(crash.ENVELOPE_COMMAND);
    expect(calls[0].args.envelope).toMatchObject({
      level: "error",
      exception: {
        values: [{ type: "TypeError", value: "bad value", mechanism: { handled: true } }],
      },
      tags: { source: "renderer" },
      extra: { message: "loading the producers failed" },
      request: { url: PAGE_URL },
    });
  });

  it("passes envelopes from the page's origin and stops for good after the first refused pass", async () => {
    const { calls, crash } = await load(() =>
      Promise.reject("plugin:crash-report|envelope not allowed"),
    );
    atPageOrigin(() => crash.captureException(new Error("one")));
    await settle();
    atPageOrigin(() => crash.captureException(new Error("two")));
    crash.addBreadcrumb({ category: "console", level: "info", message: "hello" });
    await settle();
    expect(calls.map((c) => c.command)).toEqual([crash.ENVELOPE_COMMAND]);
    expect(console.error).toHaveBeenCalledTimes(1);
  });

  it("records console messages as breadcrumbs once set up, without recording its own failure", async () => {
    let refuse = false;
    const { calls, crash } = await load(() =>
      refuse ? Promise.reject("nope") : Promise.resolve(null),
    );
    crash.initCrashReporting();
    console.error("first");
    refuse = true;
    console.error("second");
    await settle();
    console.error("third");
    await settle();
    const crumbs = calls
      .filter((c) => c.command === crash.BREADCRUMB_COMMAND)
      .map((c) => (c.args.breadcrumb as { message: string }).message);
    expect(crumbs).toEqual(["first", "second"]);
  });
});

describe("usage events", () => {
  it("sends the name alone, or with its properties", async () => {
    const { calls, analytics } = await load();
    analytics.trackEvent("sync_cancelled");
    analytics.trackEvent("sync_started", { scoped: "true", object_count: 3 });
    expect(calls).toEqual([
      { command: "plugin:analytics|track_event", args: { event: "sync_cancelled" } },
      {
        command: "plugin:analytics|track_event",
        args: { event: "sync_started", props: { scoped: "true", object_count: 3 } },
      },
    ]);
  });

  it("drops an event quietly when the shell has no analytics (no consent)", async () => {
    const { analytics } = await load(() =>
      Promise.reject("plugin:analytics|track_event not allowed"),
    );
    expect(() => analytics.trackEvent("setup_completed")).not.toThrow();
    await settle();
    expect(console.error).not.toHaveBeenCalled();
  });
});

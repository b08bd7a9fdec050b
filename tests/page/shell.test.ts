import type { Browser, Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import {
  callsOf,
  contentSecurityPolicy,
  launchBrowser,
  openPage,
  rejectWith,
  screenshot,
  servePage,
  SIZES,
  type StandInAnswer,
  violationsOf,
  type PageServer,
} from "./harness";
import { contrastOf } from "./contrast";

let browser: Browser;
let server: PageServer;

beforeAll(async () => {
  server = await servePage(contentSecurityPolicy());
  browser = await launchBrowser();
});

afterAll(async () => {
  await browser?.close();
  await server?.close();
});

const violations = violationsOf;
const calls = async (page: Page) => (await callsOf(page)).map((c) => c.command);
const phase = (page: Page) => page.locator("[data-splash-phase]").getAttribute("data-splash-phase");

// Waits for the backdrop and the fonts, so a screenshot shows what the user sees.
async function settled(page: Page) {
  await page.waitForFunction(() => {
    const img = document.querySelector<HTMLImageElement>("[data-splash-phase] img");
    return !!img && img.complete && img.naturalWidth > 0;
  });
  await page.evaluate(() => document.fonts.ready.then(() => undefined));
}

describe("the page in chromium under the shell's policy", () => {
  it.each(Object.entries(SIZES))(
    "shows the splash, then gives way to the content (%s size)",
    async (_, size) => {
      const { context, page } = await openPage(browser, server, "/index.html", {
        size,
        manualClock: true,
      });
      try {
        await expect.poll(() => phase(page)).toBe("splash");
        await settled(page);
        expect(await page.getByTestId("splash").textContent()).toContain("quillbox");
        expect(await page.getByTestId("splash").textContent()).toContain("Loading…");
        await screenshot(page, `splash-${size.width}x${size.height}`);

        await page.clock.runFor(399);
        expect(await phase(page)).toBe("splash");
        await page.clock.runFor(1);
        expect(await phase(page)).toBe("fading");
        await page.clock.runFor(300);
        expect(await phase(page)).toBe("content");
        expect(await page.getByTestId("splash").count()).toBe(0);
        expect(await page.getByTestId("setup").isVisible()).toBe(true);
        // The page's bridge module gave the stand-in its way to deliver events and run messages.
        expect(await page.evaluate(() => typeof window.__quillbox?.receive)).toBe("function");
        // The hidden window is shown once the backdrop has loaded.
        expect(await calls(page)).toContain("plugin:window|show");
        await page.waitForTimeout(850); // the backdrop's blur settles
        await screenshot(page, `content-${size.width}x${size.height}`);
        expect(await violations(page)).toEqual([]);
      } finally {
        await context.close();
      }
    },
  );

  // The subtitle and the ring are white over the photograph; the splash must read the same in the
  // light scheme, and before the photograph is drawn or when it never is.
  it.each([
    ["with its photograph", "splash-light-1600x900", false],
    ["without its photograph", "splash-light-no-photo-1600x900", true],
  ])("reads in the light colour scheme %s", async (_, name, withoutPhoto) => {
    const { context, page } = await openPage(browser, server, "/index.html", {
      colorScheme: "light",
      manualClock: true,
    });
    try {
      if (withoutPhoto) {
        await context.route(/\.jpg$/, (route) => route.fulfill({ status: 404 }));
        await page.reload();
      }
      await expect.poll(() => phase(page)).toBe("splash");
      if (withoutPhoto) {
        await page.waitForFunction(() => {
          const img = document.querySelector<HTMLImageElement>("[data-splash-phase] img");
          return !!img && img.complete && img.naturalWidth === 0;
        });
        await page.evaluate(() => document.fonts.ready.then(() => undefined));
      } else {
        await settled(page);
      }
      await screenshot(page, name);
      // Without the photograph the gate's own ground is all there is under the subtitle.
      const message = page.getByTestId("splash").getByText("Loading…");
      const ratio = await contrastOf(message);
      expect(ratio).toBeGreaterThanOrEqual(4.5);
      expect(await violations(page)).toEqual([]);
    } finally {
      await context.close();
    }
  });

  // The photograph under these screens is dark in both schemes; their words must still read
  // in the light one, where the tokens are dark greys.
  const overBackdrop: [string, Record<string, StandInAnswer>, (page: Page) => Promise<void>][] = [
    ["setup", {}, (page) => page.getByText("welcome to quillbox").waitFor()],
    [
      "setup-error",
      {
        "plugin:path|home_dir": "/home/user",
        "plugin:path|join": "/home/user/Documents/quillbox",
        "plugin:dialog|open": "/srv/models",
        check_sync_folder: { ready: true, reason: null },
        write_app_config: rejectWith("Permission denied"),
      },
      async (page) => {
        await page.getByRole("button", { name: /Get Started/ }).click();
        await page.getByRole("button", { name: /Allow/ }).click();
        await page.getByTestId("setup-error").waitFor();
      },
    ],
    [
      "config-error",
      { config_exists: true, read_app_config: null },
      (page) => page.getByText("Configuration Error").waitFor(),
    ],
  ];
  describe.each(["light", "dark"] as const)("in the %s colour scheme", (colorScheme) => {
    it.each(overBackdrop)("the %s screen reads over the backdrop", async (name, answers, reach) => {
      const { context, page } = await openPage(browser, server, "/index.html", {
        colorScheme,
        answers,
      });
      try {
        await page.waitForFunction(() => !document.querySelector("[data-testid='splash']"));
        await reach(page);
        const texts = page.getByTestId("backdrop-card").locator("p");
        expect(await texts.count()).toBeGreaterThan(0);
        for (const text of await texts.all()) {
          const ratio = await contrastOf(text);
          expect(ratio, (await text.textContent()) ?? "").toBeGreaterThanOrEqual(4.5);
        }
        // The backdrop's blur has settled.
        await page.evaluate(() =>
          Promise.all(
            document
              .getAnimations()
              .filter((a) => a.effect?.getTiming().iterations !== Infinity)
              .map((a) => a.finished),
          ).then(() => undefined),
        );
        await screenshot(page, `${name}-${colorScheme}`);
        expect(await violations(page)).toEqual([]);
      } finally {
        await context.close();
      }
    });
  });

  it("drags the window from the top 38 px once the pointer moves, except from controls", async () => {
    const { context, page } = await openPage(browser, server, "/index.html");
    try {
      await page.getByTestId("setup").waitFor();
      await page.waitForFunction(() => !document.querySelector("[data-testid='splash']"));
      const drags = () =>
        page.evaluate(
          () =>
            window.__standIn.calls.filter((c) => c.command === "plugin:window|start_dragging")
              .length,
        );
      await page.evaluate(() => {
        const button = document.createElement("button");
        button.textContent = "in the strip";
        button.style.cssText = "position:fixed;top:4px;left:4px;width:80px;height:24px";
        document.body.append(button);
      });
      // where the button is pressed, whether the pointer then moves with it held, and the drags
      for (const [x, y, moved, expected] of [
        [800, 38, true, 1],
        [800, 39, true, 1],
        [20, 10, true, 1],
        // a press alone leaves the pointer to the page, for a double press to toggle maximise
        [400, 20, false, 1],
        [800, 5, true, 2],
      ] as const) {
        await page.mouse.move(x, y);
        await page.mouse.down();
        if (moved) await page.mouse.move(x + 20, y, { steps: 2 });
        await page.mouse.up();
        expect(await drags()).toBe(expected);
      }
    } finally {
      await context.close();
    }
  });

  it("blocks an image from a foreign host and admits the service's image hosts", async () => {
    const { context, page } = await openPage(browser, server, "/index.html");
    try {
      await settled(page);
      const loads = await page.evaluate(async () => {
        const load = (src: string) =>
          new Promise<string>((resolve) => {
            const img = new Image();
            img.onload = () => resolve("loaded");
            img.onerror = () => resolve("blocked");
            img.src = src;
          });
        return {
          foreign: await load("https://example.org/thumbnail.png"),
          service: await load("https://dl.myminifactory.com/object-assets/thumb.png"),
          subdomain: await load("https://cdn.myminifactory.com/thumb.png"),
        };
      });
      expect(loads).toEqual({ foreign: "blocked", service: "loaded", subdomain: "loaded" });
      await expect
        .poll(() => violations(page))
        .toEqual([{ directive: "img-src", blocked: "https://example.org/thumbnail.png" }]);
    } finally {
      await context.close();
    }
  });

  it("draws the shared controls with their tokens in both colour schemes", async () => {
    const shots: [string, { width: number; height: number }, "dark" | "light"][] = [
      ["controls-1600x900", SIZES.default, "dark"],
      ["controls-1024x680", SIZES.minimum, "dark"],
      ["controls-light-1600x900", SIZES.default, "light"],
    ];
    for (const [name, size, colorScheme] of shots) {
      const { context, page } = await openPage(browser, server, "/gallery/index.html", {
        size,
        colorScheme,
      });
      try {
        await page.getByTestId("gallery").waitFor();
        await page.evaluate(() => document.fonts.ready.then(() => undefined));
        const button = page.getByRole("button", { name: "sync" }).first();
        expect(await button.textContent()).toBe("[\u2009sync\u2009]");
        expect(
          await page.evaluate(() =>
            getComputedStyle(document.documentElement).getPropertyValue("--mm-bg0").trim(),
          ),
        ).toBe(colorScheme === "dark" ? "#0b0c0f" : "#f8f9fa");
        // The segment pill sits behind the selected option once placed.
        await page.waitForTimeout(300);
        await screenshot(page, name);
        expect(await violations(page)).toEqual([]);
      } finally {
        await context.close();
      }
    }
  });
});

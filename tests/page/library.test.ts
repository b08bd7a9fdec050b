// The library browser in chromium with the stand-in bridge: dashboard, producer panel, column
// stack, archive tree, drag-out and previews, all under the shell's policy.
import type { Browser, Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import {
  callsOf,
  contentSecurityPolicy,
  emitEvent,
  held,
  launchBrowser,
  openPage,
  pickBy,
  screenshot,
  servePage,
  SIZES,
  violationsOf,
  type PageServer,
  type StandInAnswer,
} from "./harness";
import { readFileSync } from "node:fs";
import { isDeepStrictEqual } from "node:util";
import { contrastOf } from "./contrast";
import {
  assetPath,
  DETAIL,
  EXTRACTED,
  HUGE_ENTRIES,
  hugePack,
  LONG_DETAIL,
  producer,
  PRODUCERS,
  STATS,
  SYNC_DIR,
  TAGS,
  writeLibraryFiles,
} from "./library-fixture";

let browser: Browser;
let server: PageServer;

beforeAll(async () => {
  writeLibraryFiles();
  server = await servePage(contentSecurityPolicy());
  browser = await launchBrowser();
});

afterAll(async () => {
  await browser?.close();
  await server?.close();
});

const CONFIG = {
  version: 1,
  credentials: null,
  syncDir: SYNC_DIR,
  concurrency: 6,
  retries: 3,
  requestTimeoutMs: 25000,
  archiveJitterMs: 0,
  telemetryConsent: "denied",
  clearCacheOnExit: false,
};

const ok = (value: unknown) => ({ status: "ok", data: value });
void ok;

function libraryAnswers(extra: Record<string, StandInAnswer> = {}): Record<string, StandInAnswer> {
  return {
    config_exists: true,
    read_app_config: CONFIG,
    startup_validate: { ready: true, reason: null },
    library_stats: STATS,
    filtered_producers: pickBy(["filter", "search"], {
      "": PRODUCERS,
      moon: PRODUCERS.filter((p) => p.name.toLowerCase().includes("moon")),
      abc: PRODUCERS.filter((p) => p.name === "abc"),
      zzz: [],
    }),
    filtered_tags: TAGS,
    producer_detail: DETAIL,
    extract_from_archive: pickBy(["request", "entryPath"], EXTRACTED),
    extract_and_drag: true,
    open_file: null,
    // A user whose sign-in is kept: a run started from the library goes without a sheet.
    has_credentials: true,
    ...extra,
  };
}

async function openLibrary(
  options: {
    size?: { width: number; height: number };
    colorScheme?: "light" | "dark";
    answers?: Record<string, StandInAnswer>;
  } = {},
) {
  // Thumbnails get a picture of their own, so screenshots show cards with images; given before
  // the page loads, so no card comes up with the single pixel first.
  const opened = await openPage(browser, server, "/index.html", {
    size: options.size ?? SIZES.default,
    colorScheme: options.colorScheme,
    answers: libraryAnswers(options.answers),
    picture: readFileSync(assetPath("cover.png")),
  });
  await opened.page.getByTestId("producer-grid").waitFor();
  // Past the splash: the grid takes input.
  await expect
    .poll(() => opened.page.locator("[data-splash-phase]").getAttribute("data-splash-phase"), {
      timeout: 10_000,
    })
    .toBe("content");
  return opened;
}

// Cards mount as they come near the view, and beside the sidebar fewer fit in the first screen.
// The list may still be re-rendering from the last answer, so each poll scrolls to the end again:
// one scroll made before the cards were back would leave the last row unmounted.
async function expectAllCards(page: Page) {
  const scroller = page.getByTestId("dashboard-scroll");
  await expect
    .poll(async () => {
      await scroller.evaluate((el) => el.scrollTo({ top: el.scrollHeight }));
      return page.getByTestId("producer-card").count();
    })
    .toBe(PRODUCERS.length);
  await scroller.evaluate((el) => el.scrollTo({ top: 0 }));
}

const commandsOf = async (page: Page, name: string) =>
  (await callsOf(page)).filter((c) => c.command === name);

async function openProducer(page: Page, name = "Moon Works") {
  await page.locator(`[data-producer="${name}"]`).click();
  await page.getByTestId("summary-column").waitFor();
  await expect.poll(() => page.getByTestId("side-panel").getAttribute("data-state")).toBe("open");
  await page.getByTestId("pack-row").first().waitFor();
}

// The endless animations running on the page: each has the page drawn again every frame.
const endlessAnimations = (page: Page) =>
  page.evaluate(() =>
    document
      .getAnimations()
      .filter((a) => a.playState === "running" && a.effect?.getTiming().iterations === Infinity)
      .map(
        (a) =>
          `${(a as CSSAnimation).animationName} on ${(a.effect as KeyframeEffect).target?.className}`,
      ),
  );

// Rows passed over in one go: the presses reach the page within one task, so none of them is
// rested on however busy the machine is (a driver's presses, each a round trip, can come further
// apart than the preview waits before it extracts).
async function passOver(page: Page, key: string, times: number) {
  await page.evaluate(
    ([key, times]) => {
      for (let i = 0; i < times; i += 1) {
        const target = document.activeElement ?? document.body;
        target.dispatchEvent(
          new KeyboardEvent("keydown", { key, bubbles: true, cancelable: true }),
        );
      }
    },
    [key, times] as const,
  );
}

async function settleImages(page: Page) {
  await page.evaluate(() => document.fonts.ready.then(() => undefined));
  await page.waitForTimeout(400);
}

describe("the dashboard", () => {
  it("shows every producer with wide cards and monograms, counts, tags; search is debounced", async () => {
    const { context, page } = await openLibrary();
    try {
      await expectAllCards(page);
      expect(await page.getByTestId("producer-count").textContent()).toBe(
        `${PRODUCERS.length}/${PRODUCERS.length}`,
      );
      // «Moon Works» is first and never wide; «Tabletop Den» (eligible) at position 1 is.
      expect(await page.locator('[data-producer="Tabletop Den"]').getAttribute("data-wide")).toBe(
        "true",
      );
      expect(
        await page.locator('[data-producer="Moon Works"]').getAttribute("data-wide"),
      ).toBeNull();
      expect(await page.locator("[data-wide]").count()).toBeGreaterThanOrEqual(1);
      const card = page.locator('[data-producer="Tabletop Den"]');
      expect(await card.getByTestId("sync-label").textContent()).toMatch(/^\d+ unsynced$/);
      await page.getByTestId("tag-pills").waitFor();
      await settleImages(page);
      await screenshot(page, "dashboard-grid");
      expect(await endlessAnimations(page)).toEqual([]);

      const before = (await commandsOf(page, "filtered_producers")).length;
      await page.getByPlaceholder("Search...").pressSequentially("abc", { delay: 20 });
      await expect.poll(() => page.getByTestId("producer-card").count()).toBe(1);
      const searches = (await commandsOf(page, "filtered_producers")).slice(before);
      expect(searches.map((c) => (c.args as { filter: { search: string } }).filter.search)).toEqual(
        ["abc"],
      );
      expect(await page.getByTestId("producer-count").textContent()).toBe(`1/${PRODUCERS.length}`);

      // Typing then choosing a tag pushes at once with the typed text, and no second push. On a
      // busy machine the click may come after the typing's own pause has already pushed the text
      // alone; what follows the click is still that one push.
      await page.getByPlaceholder("Search...").fill("moon");
      await page.getByTestId("tag-pills").getByText("dragon").click();
      await page.waitForTimeout(300);
      const pushes = (await commandsOf(page, "filtered_producers"))
        .slice(before + 1)
        .map((c) => (c.args as { filter: unknown }).filter);
      const typedAlone = { search: "moon", tags: [], sort: "recently-added", showHidden: null };
      expect(
        pushes.slice(pushes.length > 1 && isDeepStrictEqual(pushes[0], typedAlone) ? 1 : 0),
      ).toEqual([{ search: "moon", tags: ["dragon"], sort: "recently-added", showHidden: null }]);
      await page.getByTestId("tag-pills").getByText("terrain").click();
      await expect.poll(() => page.getByTestId("producer-card").count()).toBe(1);
      await settleImages(page);
      await screenshot(page, "dashboard-tags-selected");

      await page.getByRole("button", { name: "Clear search" }).click();
      await page.getByPlaceholder("Search...").fill("zzz");
      await page.getByTestId("empty-result").waitFor();
      expect(await page.getByTestId("empty-result").textContent()).toContain(
        "Nothing here — try different keywords or fewer tags.",
      );
      // The pills keep the last answer while the tag query cannot run.
      expect(await page.getByTestId("tag-pills").locator("button").count()).toBe(TAGS.length);
      await screenshot(page, "dashboard-empty-result");
      await page.getByText("clear filters").click();
      await expectAllCards(page);

      await page.getByRole("button", { name: "A-Z", exact: true }).click();
      await expect
        .poll(async () => (await commandsOf(page, "filtered_producers")).at(-1)?.args)
        .toMatchObject({ filter: { sort: "name-asc", search: "", tags: [] } });
      expect(await violationsOf(page)).toEqual([]);
    } finally {
      await context.close();
    }
  });

  it("keeps the card of a producer a search keeps, showing the figures of each answer", async () => {
    // A sync ran between the answers: the search counts Moon Works' packs and files anew.
    const [moonWorks] = PRODUCERS;
    const searched = {
      ...moonWorks,
      matchingObjectCount: 5,
      syncedCount: moonWorks.downloadableCount,
    };
    const { context, page } = await openLibrary({
      answers: {
        filtered_producers: pickBy(["filter", "search"], {
          "": PRODUCERS,
          moon: [searched],
          zzz: [],
        }),
      },
    });
    try {
      const card = page.locator('[data-producer="Moon Works"]');
      const label = card.getByTestId("sync-label");
      await card.waitFor();
      expect(await label.textContent()).toMatch(/^\d+ unsynced$/);
      // A card built anew would not carry the mark.
      await card.evaluate((element) => element.setAttribute("data-marked", ""));
      const search = page.getByPlaceholder("Search...");

      await search.fill("moon");
      await expect.poll(() => page.getByTestId("producer-card").count()).toBe(1);
      await expect.poll(() => label.textContent()).toBe("synced");
      await expect.poll(() => card.textContent()).toContain("5 packs");
      expect(await card.getAttribute("data-marked")).toBe("");

      await page.getByRole("button", { name: "Clear search" }).click();
      await expectAllCards(page);
      await expect.poll(() => label.textContent()).toMatch(/^\d+ unsynced$/);
      expect(await card.getAttribute("data-marked")).toBe("");

      // After a search that found nothing, the cards are built anew.
      await search.fill("zzz");
      await page.getByTestId("empty-result").waitFor();
      await search.fill("");
      await expectAllCards(page);
      expect(await card.getAttribute("data-marked")).toBeNull();
    } finally {
      await context.close();
    }
  });

  it("plays a card's entrance once: a card scrolled far away and back appears as it was", async () => {
    // Long enough that the grid discards the first rows while the last ones are shown.
    const many = [
      producer("龍の工房", 1),
      ...Array.from({ length: 240 }, (_, i) => producer(`Producer ${i}`, i)),
    ];
    const { context, page } = await openLibrary({
      answers: {
        filtered_producers: many,
        library_stats: { ...STATS, producerCount: many.length },
      },
    });
    try {
      const first = page.locator('[data-producer="龍の工房"]');
      await first.waitFor();
      // A name in a script the page's own fonts lack: its first character, drawn by a system font.
      expect(await first.getByTestId("monogram").textContent()).toBe("龍");
      await settleImages(page);
      await screenshot(page, "dashboard-cjk-name");
      // The first screen's own entrances end before the count starts: a loaded machine starts
      // them late, and one started after the listener would be taken for an entrance played again.
      await page.waitForFunction(() =>
        document
          .getAnimations()
          .every(
            (a) =>
              !(a instanceof CSSAnimation && a.animationName.includes("card-enter")) ||
              a.playState === "finished",
          ),
      );

      await page.evaluate(() => {
        const started: string[] = [];
        (window as unknown as { entrances: string[] }).entrances = started;
        document.addEventListener("animationstart", (event) => {
          if (!event.animationName.includes("card-enter")) return;
          const card = (event.target as Element).querySelector("[data-producer]");
          started.push(card?.getAttribute("data-producer") ?? "");
        });
      });
      const entrances = () =>
        page.evaluate(() => (window as unknown as { entrances: string[] }).entrances);
      const scroller = page.getByTestId("dashboard-scroll");
      const last = page.locator('[data-producer="Producer 239"]');
      await scroller.evaluate((el) => el.scrollTo({ top: el.scrollHeight }));
      await last.waitFor();
      await expect.poll(() => first.count()).toBe(0);
      // Cards new to the view enter as ever.
      await expect.poll(entrances).toContain("Producer 239");

      await scroller.evaluate((el) => el.scrollTo({ top: 0 }));
      await first.waitFor();
      await page.evaluate(
        () => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))),
      );
      expect(await entrances()).not.toContain("龍の工房");
      expect(await entrances()).not.toContain("Producer 0");
      expect(await first.evaluate((card) => getComputedStyle(card.parentElement!).opacity)).toBe(
        "1",
      );
    } finally {
      await context.close();
    }
  });

  it("shows the banner, the error state with retry, and the first refresh", async () => {
    const { context, page } = await openPage(browser, server, "/index.html", {
      answers: libraryAnswers({
        startup_validate: { ready: false, reason: "sync_dir_unreadable" },
        filtered_producers: { __reject: { Database: "no_catalog" } },
      }),
    });
    try {
      await page.getByTestId("library-error").waitFor();
      expect(await page.getByTestId("root-banner").textContent()).toContain(
        `${SYNC_DIR} is not readable. Check permissions.`,
      );
      expect(await page.getByTestId("library-error").textContent()).toContain(
        "the library could not be read: the sync folder has no catalog yet",
      );
      expect(await page.getByTestId("library-error").textContent()).not.toContain("{");
      await page.evaluate(() => {
        window.__standIn.answers.filtered_producers = [];
        window.__standIn.answers.library_stats = {
          ...(window.__standIn.answers.library_stats as object),
          producerCount: 0,
        };
      });
      await page.getByTestId("library-error").getByText("retry").click();
      await page.getByTestId("first-refresh").waitFor();
      // The spinner of the run it waits for does not turn unseen.
      expect(await endlessAnimations(page)).toEqual([]);
      expect(
        await page
          .getByTestId("first-refresh")
          .getByRole("button", { name: /refresh/ })
          .isDisabled(),
      ).toBe(true);
      expect(await violationsOf(page)).toEqual([]);
    } finally {
      await context.close();
    }
  });
});

describe("the producer panel", () => {
  it("walks pack → archive → folder → preview with keys, keeps focus, and previews each kind", async () => {
    const { context, page } = await openLibrary();
    try {
      await openProducer(page);
      // Focus starts on the stack's [esc].
      expect(await page.evaluate(() => document.activeElement?.textContent)).toBe("[esc]");
      expect(await page.getByTestId("side-panel").evaluate((el) => el.style.width)).toBe("448px");
      expect(await page.getByTestId("summary-counts").textContent()).toContain("/3 packs");
      await settleImages(page);
      await screenshot(page, "producer-panel");

      // ArrowDown highlights the first pack; Enter opens it; its single archive shows inline.
      await page.keyboard.press("ArrowDown");
      expect(await page.getByTestId("pack-row").first().getAttribute("data-highlighted")).toBe(
        "true",
      );
      await page.keyboard.press("Enter");
      await page.getByTestId("pack-detail-column").waitFor();
      await expect
        .poll(() => page.getByTestId("side-panel").evaluate((el) => el.style.width))
        .toBe("928px");
      const rows = page
        .getByTestId("pack-detail-column")
        .locator("[data-testid=folder-row], [data-testid=archive-file-row]");
      // The wrapper «Castle» is opened up and «Thumbs.db» left out.
      expect(await rows.allTextContents()).toEqual([
        "STL3 files>",
        expect.stringMatching(/^cover\.png/),
        expect.stringMatching(/^guide\.pdf/),
        expect.stringMatching(/^readme\.txt/),
      ]);
      // Into «STL», then «32mm»: the folder column shows its breadcrumb.
      await page.keyboard.press("ArrowDown");
      await page.keyboard.press("Enter");
      await page.getByTestId("folder-column").waitFor();
      await page.keyboard.press("ArrowDown");
      await page.keyboard.press("ArrowLeft");
      await expect.poll(() => page.getByTestId("folder-column").count()).toBe(2);
      expect(await page.getByTestId("folder-column").first().textContent()).toContain("32mm");
      expect(await page.getByTestId("folder-column").first().textContent()).toContain("STL");

      // A file row previews through the auto-preview column: ASCII STL.
      await page.keyboard.press("ArrowDown");
      const preview = page.getByTestId("preview-column");
      await expect
        .poll(() => preview.getByTestId("model-preview").getAttribute("data-state"), {
          timeout: 15_000,
        })
        .toBe("ready");
      expect(await preview.getByTestId("file-type").textContent()).toBe("STL model · 684 B");
      expect(await preview.textContent()).toContain("STL/32mm");
      await page.waitForTimeout(500);
      await screenshot(page, "preview-stl-ascii");

      // The arrow keys stay with the stack while a model is shown: OBJ next.
      await page.keyboard.press("ArrowDown");
      await expect
        .poll(() => preview.getByTestId("file-type").textContent())
        .toBe("OBJ model · 400 B");
      await expect
        .poll(() => preview.getByTestId("model-preview").getAttribute("data-state"), {
          timeout: 15_000,
        })
        .toBe("ready");
      await page.waitForTimeout(500);
      await screenshot(page, "preview-obj");
      // A model at rest asks for no frames.
      const framesAsked = await page.evaluate(
        () =>
          new Promise<number>((resolve) => {
            const original = window.requestAnimationFrame;
            let asked = 0;
            window.requestAnimationFrame = (callback) => {
              asked += 1;
              return original.call(window, callback);
            };
            setTimeout(() => {
              window.requestAnimationFrame = original;
              resolve(asked);
            }, 500);
          }),
      );
      expect(framesAsked).toBeLessThan(3);
      const viewerCanvas = await preview
        .getByTestId("model-preview")
        .locator("canvas")
        .elementHandle();

      // Back out to the archive's top level and preview the text, PDF and image files.
      await page.keyboard.press("ArrowRight");
      await page.keyboard.press("ArrowRight");
      await expect.poll(() => page.getByTestId("folder-column").count()).toBe(0);
      // The viewer that went away gave its WebGL context back at once.
      expect(
        await viewerCanvas!.evaluate((canvas: HTMLCanvasElement) => ({
          attached: canvas.isConnected,
          lost: canvas.getContext("webgl2")?.isContextLost() ?? null,
        })),
      ).toEqual({ attached: false, lost: true });
      await passOver(page, "ArrowDown", 3);
      await expect
        .poll(() => preview.getByTestId("text-preview").count(), { timeout: 10_000 })
        .toBe(1);
      expect(await preview.getByTestId("text-preview").textContent()).toContain(
        "\ufffd\ufffd <- two bytes",
      );
      await screenshot(page, "preview-text");

      await page.keyboard.press("ArrowUp");
      await expect
        .poll(() => preview.getByTestId("pdf-page-count").textContent(), { timeout: 15_000 })
        .toBe("40 pages");
      // Only the pages near the view are drawn.
      await expect.poll(() => preview.locator("[data-page] canvas").count()).toBeGreaterThan(0);
      const drawn = await preview.locator("[data-page] canvas").count();
      expect(drawn).toBeLessThan(10);
      // A page not drawn yet says so instead of standing blank.
      expect(await preview.locator("[data-page='40']").textContent()).toBe("Loading page 40...");
      await page.waitForTimeout(300);
      await screenshot(page, "preview-pdf");
      await preview.getByTestId("preview-area").evaluate((el) => el.scrollTo(0, el.scrollHeight));
      await expect.poll(() => preview.locator("[data-page='40'] canvas").count()).toBe(1);

      await page.keyboard.press("ArrowUp");
      await preview.locator("img").waitFor();
      await expect
        .poll(() => preview.locator("img").evaluate((img: HTMLImageElement) => img.naturalWidth))
        .toBe(64);
      await screenshot(page, "preview-image");

      // One extraction per file rested on, none for the rows passed over quickly.
      const extractions = (await commandsOf(page, "extract_from_archive")).map(
        (c) => (c.args as { request: { entryPath: string } }).request.entryPath,
      );
      expect(new Set(extractions).size).toBe(extractions.length);
      expect(await violationsOf(page)).toEqual([]);
    } finally {
      await context.close();
    }
  });

  it.each(["light", "dark"] as const)(
    "in the %s scheme the packs' initials read on their tiles",
    async (colorScheme) => {
      const { context, page } = await openLibrary({ colorScheme });
      try {
        await openProducer(page);
        const initials = page.getByTestId("pack-initials");
        expect(await initials.allTextContents()).toEqual(["CS", "DB", "LR"]);
        for (const text of await initials.all()) {
          expect(await contrastOf(text), (await text.textContent()) ?? "").toBeGreaterThanOrEqual(
            4.5,
          );
        }
        await settleImages(page);
        await screenshot(page, `producer-panel-${colorScheme}`);
      } finally {
        await context.close();
      }
    },
  );

  // A backdrop filter, or a group drawn apart at partial opacity, is drawn again in full in every
  // frame anything over it changes: behind a panel that scrolls 100,000 rows, the grid's own
  // blur and opacity cost chromium 35 ms a frame.
  it("dims and blurs what lies behind an open panel without drawing the grid apart", async () => {
    const blurring = (page: Page) =>
      page.evaluate(() =>
        [...document.querySelectorAll<HTMLElement>("body *")]
          .filter((el) => getComputedStyle(el).backdropFilter !== "none")
          .map((el) =>
            el.querySelector("input") ? "toolbar" : (el.dataset.testid ?? el.className),
          ),
      );
    // The grid and what holds it, drawn at partial opacity.
    const apart = (page: Page) =>
      page.getByTestId("dashboard-scroll").evaluate((grid: HTMLElement) => {
        const found: string[] = [];
        for (let el: HTMLElement | null = grid; el; el = el.parentElement)
          if (getComputedStyle(el).opacity !== "1") found.push(el.dataset.testid ?? el.tagName);
        return found;
      });
    const veil = (page: Page) =>
      page.getByTestId("dashboard-dim").evaluate((el) => getComputedStyle(el).opacity);
    const { context, page } = await openLibrary();
    try {
      expect(await blurring(page)).toContain("toolbar");
      expect(await veil(page)).toBe("0");
      await openProducer(page);
      expect(await blurring(page)).not.toContain("toolbar");
      await expect.poll(() => veil(page)).toBe("0.5");
      expect(await apart(page)).toEqual([]);
      await page.keyboard.press("Escape");
      await expect.poll(() => page.getByTestId("side-panel").count()).toBe(0);
      expect(await blurring(page)).toContain("toolbar");
      await expect.poll(() => veil(page)).toBe("0");
    } finally {
      await context.close();
    }
  });

  it("opens a binary STL on its own, marks unsynced files, refuses RAR and reveals the pack folder", async () => {
    const { context, page } = await openLibrary();
    try {
      await openProducer(page);
      await page.getByTestId("pack-row").nth(1).click();
      await page.getByTestId("file-list").waitFor();
      const files = page.getByTestId("file-row");
      expect(await files.nth(1).textContent()).toBe("Model\u2014");
      await files.first().click();
      const preview = page.getByTestId("preview-column");
      await expect
        .poll(() => preview.getByTestId("model-preview").getAttribute("data-state"), {
          timeout: 15_000,
        })
        .toBe("ready");
      await page.waitForTimeout(500);
      await screenshot(page, "preview-stl-binary");

      // An unsynced file: "unsynced", "[download]", and its path where the sync puts it.
      await files.nth(1).click();
      await preview.getByText("[download]").click();
      expect(await preview.textContent()).toContain("unsynced");
      await page.getByText("reveal").click();
      await expect
        .poll(async () => (await commandsOf(page, "open_file")).map((c) => c.args))
        .toEqual([{ path: `${SYNC_DIR}/Moon Works/Dragon Bust` }]);

      // A pack without a detail document is called by its listing's name, row and column alike.
      const nameless = page.getByTestId("pack-row").nth(2);
      expect(await nameless.textContent()).toContain("The Lord of the Rings (x5)");
      expect(await nameless.getByTestId("pack-initials").textContent()).toBe("LR");
      // A RAR pack shows its tree inline; a drag shows the RAR message and calls nothing.
      await nameless.click();
      const row = page.getByTestId("archive-file-row").first();
      await row.waitFor();
      expect(await page.getByTestId("pack-detail-column").locator("h3").textContent()).toBe(
        "The Lord of the Rings (x5)",
      );
      const box = (await row.boundingBox())!;
      await page.mouse.move(box.x + 20, box.y + 5);
      await page.mouse.down();
      await page.mouse.move(box.x + 30, box.y + 5);
      await page.mouse.up();
      await expect
        .poll(() => row.getByTestId("row-detail").textContent())
        .toBe("RAR extraction not yet supported");
      expect(await commandsOf(page, "extract_and_drag")).toEqual([]);
      expect(await violationsOf(page)).toEqual([]);
    } finally {
      await context.close();
    }
  });

  it("a press becomes a drag at 5 px, a tap below it; only the open producer refetches", async () => {
    const { context, page } = await openLibrary();
    try {
      await openProducer(page);
      await page.getByTestId("pack-row").first().click();
      const row = page.getByTestId("pack-detail-column").getByTestId("archive-file-row").first();
      await row.waitFor();
      // The panel has finished growing (the row stood still for a while), so the row stays where
      // the pointer presses it.
      let box = (await row.boundingBox())!;
      await expect
        .poll(async () => {
          const before = box;
          await page.waitForTimeout(150);
          box = (await row.boundingBox())!;
          return JSON.stringify(box) === JSON.stringify(before);
        })
        .toBe(true);
      const press = async (dx: number) => {
        await page.mouse.move(box.x + 20, box.y + 5);
        await page.mouse.down();
        await page.mouse.move(box.x + 20 + dx, box.y + 5);
        await page.mouse.up();
      };
      await press(4);
      await expect.poll(() => row.getAttribute("data-highlighted")).toBe("true");
      expect(await commandsOf(page, "extract_and_drag")).toEqual([]);
      await press(5);
      await expect.poll(async () => (await commandsOf(page, "extract_and_drag")).length).toBe(1);
      expect((await commandsOf(page, "extract_and_drag"))[0].args).toMatchObject({
        syncDir: SYNC_DIR,
        request: {
          entryPath: "Castle/cover.png",
          archiveFilename: "castle.zip",
          producer: "Moon Works",
        },
      });

      const detailCalls = async () => (await commandsOf(page, "producer_detail")).length;
      const before = await detailCalls();
      await emitEvent(page, "query-invalidation", {
        targets: [{ kind: "producer", producer: "Someone Else" }],
      });
      await page.waitForTimeout(200);
      expect(await detailCalls()).toBe(before);
      await emitEvent(page, "query-invalidation", {
        targets: [{ kind: "producer", producer: "Moon Works" }],
      });
      await expect.poll(detailCalls).toBe(before + 1);
      expect(await violationsOf(page)).toEqual([]);
    } finally {
      await context.close();
    }
  });

  it(
    "opens an archive of 100,000 entries with only the rows in view, and a press lets go of the document with its row",
    async () => {
      const { context, page } = await openLibrary({
        answers: { producer_detail: [hugePack(), ...DETAIL] },
      });
      try {
        await openProducer(page);
        await page.getByTestId("pack-row").first().click();
        await page.getByTestId("file-row").first().click();
        const column = page.getByTestId("archive-column");
        const rows = column.locator("[data-testid=folder-row], [data-testid=archive-file-row]");
        await rows.first().waitFor();
        // «Huge» is opened up: its three folders, then the files in name order.
        expect(await rows.nth(0).textContent()).toBe("set-010 files>");
        expect(await rows.nth(3).textContent()).toMatch(/^part-000030\.stl/);
        const inDocument = await rows.count();
        expect(inDocument).toBeGreaterThan(10);
        expect(inDocument).toBeLessThan(120);

        // The column scrolls the whole listing; at its end the last files are drawn.
        await column.evaluate((el) => (el.scrollTop = el.scrollHeight));
        const last = `part-${String(HUGE_ENTRIES - 1).padStart(6, "0")}.stl`;
        await expect.poll(() => column.getByText(last).isVisible()).toBe(true);
        expect(await rows.count()).toBeLessThan(120);
        await page.waitForTimeout(300);
        await screenshot(page, "archive-100000-entries");

        // A press on a row follows the pointer over the document; the row going away (its column
        // closed with the key that backs out) lets go of it.
        const cdp = await context.newCDPSession(page);
        const { result } = await cdp.send("Runtime.evaluate", { expression: "document" });
        const pointerListeners = async () => {
          const { listeners } = await cdp.send("DOMDebugger.getEventListeners", {
            objectId: result.objectId!,
          });
          return listeners.filter((l) => l.type === "pointermove" || l.type === "pointerup").length;
        };
        const before = await pointerListeners();
        const box = (await column.getByText(last).boundingBox())!;
        await page.mouse.move(box.x + 5, box.y + 5);
        await page.mouse.down();
        expect(await pointerListeners()).toBe(before + 2);
        await page.keyboard.press("ArrowRight");
        await expect.poll(() => column.count()).toBe(0);
        expect(await pointerListeners()).toBe(before);
        await page.mouse.up();
        expect(await violationsOf(page)).toEqual([]);
      } finally {
        await context.close();
      }
    },
    // The stand-in copies the detail of 100,000 entries for every answer, on a busy machine slowly.
    90_000,
  );

  it.each([
    [1300, ["natural", "peek-strip", "natural"]],
    [960, ["natural", "hidden", "hidden"]],
  ])("lays the columns out at %i px", async (width, states) => {
    const { context, page } = await openLibrary({ size: { width, height: 800 } });
    try {
      await openProducer(page);
      await page.getByTestId("pack-row").nth(1).click();
      await page.getByTestId("file-row").first().click();
      await page.getByTestId("preview-column").getByTestId("file-preview").waitFor();
      const columns = page.getByTestId("panel-column");
      await expect
        .poll(() => columns.evaluateAll((els) => els.map((el) => el.getAttribute("data-state"))))
        .toEqual(states.slice(1));
      await page.waitForTimeout(400);
      await screenshot(page, `producer-panel-${width}`);
      if (width === 1300) {
        // The strip of the deepest column (folded by the preview in front of it) changes nothing.
        await page.getByRole("button", { name: "Back to pack detail" }).click();
        await page.waitForTimeout(200);
        expect(await page.getByTestId("preview-column").isVisible()).toBe(true);
      }
      expect(await violationsOf(page)).toEqual([]);
    } finally {
      await context.close();
    }
  });
});

describe("keys and focus over the producer panel", () => {
  const focused = (page: Page) =>
    page.evaluate(() => {
      const active = document.activeElement;
      if (!active || active === document.body) return "body";
      return active.id || active.getAttribute("data-testid") || active.textContent?.trim() || "";
    });

  it("a sheet over the panel takes every key: focus in, Tab held, Enter signs in, focus back", async () => {
    const { context, page } = await openLibrary({
      answers: { has_credentials: false, validate_credentials: held(), execute_sync: held() },
    });
    try {
      await openProducer(page);
      expect(await page.getByRole("dialog", { name: "Moon Works" }).count()).toBe(1);
      await page.keyboard.press("ArrowDown");
      const firstPack = page.getByTestId("pack-row").first();
      expect(await firstPack.getAttribute("data-highlighted")).toBe("true");

      const syncAll = page.getByTestId("summary-column").getByRole("button", { name: "[ sync ]" });
      await syncAll.click();
      const sheet = page.getByRole("dialog", { name: "Sign in" });
      await sheet.waitFor();
      await expect.poll(() => focused(page)).toBe("login-email");
      await page.keyboard.type("maker@example.com");
      await page.keyboard.press("Tab");
      expect(await focused(page)).toBe("login-password");
      await page.keyboard.type("secret");

      // Round the sheet in both directions without leaving it.
      const seen: string[] = [];
      for (let i = 0; i < 4; i++) {
        await page.keyboard.press("Tab");
        seen.push(await focused(page));
        expect(await sheet.evaluate((el) => el.contains(document.activeElement))).toBe(true);
      }
      expect(seen).toContain("login-email");
      await page.keyboard.press("Shift+Tab");
      expect(await sheet.evaluate((el) => el.contains(document.activeElement))).toBe(true);

      // On the sheet's button, the column stack behind it takes none of these keys.
      await sheet.getByRole("button", { name: /sign in/ }).focus();
      for (const key of ["ArrowDown", "ArrowLeft", "Backspace"]) await page.keyboard.press(key);
      expect(await firstPack.getAttribute("data-highlighted")).toBe("true");
      expect(await page.getByTestId("pack-detail-column").count()).toBe(0);
      await page.waitForTimeout(300);
      await screenshot(page, "sign-in-over-panel-focused");
      await page.keyboard.press("Enter");
      await expect
        .poll(async () => (await commandsOf(page, "validate_credentials")).length)
        .toBe(1);
      expect((await commandsOf(page, "validate_credentials"))[0].args).toMatchObject({
        request: { email: "maker@example.com", password: "secret" },
      });
      expect(await page.getByTestId("pack-detail-column").count()).toBe(0);
      expect(await firstPack.getAttribute("data-highlighted")).toBe("true");
      expect(await page.getByTestId("side-panel").getAttribute("data-state")).toBe("open");
    } finally {
      await context.close();
    }
  }, 60_000);

  it("Escape closes the top layer alone, and each close gives focus back to its opener", async () => {
    const { context, page } = await openLibrary({ answers: { has_credentials: false } });
    try {
      await openProducer(page);
      const syncAll = page.getByTestId("summary-column").getByRole("button", { name: "[ sync ]" });
      await syncAll.click();
      const sheet = page.getByRole("dialog", { name: "Sign in" });
      await sheet.waitFor();
      await expect.poll(() => focused(page)).toBe("login-email");
      // Escape closes a sheet that has finished opening.
      await expect.poll(() => sheet.getAttribute("data-state")).toBe("open");

      await page.keyboard.press("Escape");
      await expect.poll(() => page.getByRole("dialog", { name: "Sign in" }).count()).toBe(0);
      expect(await page.getByTestId("side-panel").getAttribute("data-state")).toBe("open");
      expect(await syncAll.evaluate((el) => el === document.activeElement)).toBe(true);

      // The panel's keys work again once the sheet is gone.
      await page.keyboard.press("ArrowDown");
      expect(await page.getByTestId("pack-row").first().getAttribute("data-highlighted")).toBe(
        "true",
      );
      await page.keyboard.press("Escape");
      await expect.poll(() => page.getByTestId("side-panel").count()).toBe(0);
      const card = page.locator('[data-producer="Moon Works"]');
      await expect.poll(() => card.evaluate((el) => el === document.activeElement)).toBe(true);
    } finally {
      await context.close();
    }
  });

  it("focus goes to the search box when the card that opened the panel is no longer drawn", async () => {
    const { context, page } = await openLibrary({ size: SIZES.minimum });
    try {
      expect(
        await page.getByRole("textbox", { name: "Search the library" }).getAttribute("placeholder"),
      ).toBe("Search...");
      await openProducer(page);
      // The grid draws only the cards near its view: scrolled to its end, the first card goes.
      const opener = await page.locator('[data-producer="Moon Works"]').elementHandle();
      await expect
        .poll(async () => {
          await page
            .getByTestId("dashboard-scroll")
            .evaluate((el) => el.scrollTo({ top: el.scrollHeight }));
          return opener!.evaluate((el) => el.isConnected);
        })
        .toBe(false);
      await page.keyboard.press("Escape");
      await expect.poll(() => page.getByTestId("side-panel").count()).toBe(0);
      expect(await focused(page)).toBe("library-search");
    } finally {
      await context.close();
    }
  });
});

describe("long lists in the producer panel", () => {
  // The highlighted row's place against the view of the list's scroller: "in view" when whole.
  const highlightedRow = (page: Page, testId: string) =>
    page.evaluate((id) => {
      const row = document.querySelector<HTMLElement>(
        `[data-testid='${id}'][data-highlighted='true']`,
      );
      if (!row) return { text: null, inView: false };
      let scroller = row.parentElement;
      while (scroller && !["auto", "scroll"].includes(getComputedStyle(scroller).overflowY)) {
        scroller = scroller.parentElement;
      }
      const box = row.getBoundingClientRect();
      const view = scroller!.getBoundingClientRect();
      const top = Math.max(view.top + scroller!.clientTop, 0);
      const bottom = Math.min(view.top + scroller!.clientTop + scroller!.clientHeight, innerHeight);
      const inView = row.checkVisibility() && box.top >= top - 0.5 && box.bottom <= bottom + 0.5;
      return { text: row.textContent, inView };
    }, testId);

  it.each([
    ["a pack's files", 0, "file-row", "bit-"],
    ["an archive's entries", 1, "archive-file-row", "entry-"],
  ] as const)(
    "the arrow keys keep the highlighted row of %s in view",
    async (_, pack, testId, prefix) => {
      const { context, page } = await openLibrary({
        answers: { producer_detail: LONG_DETAIL, extract_from_archive: held() },
      });
      try {
        await openProducer(page);
        for (let i = 0; i <= pack; i++) await page.keyboard.press("ArrowDown");
        await page.keyboard.press("Enter");
        await page.getByTestId("pack-detail-column").getByTestId(testId).first().waitFor();
        // About twice the rows the view shows, down and back up.
        for (let i = 0; i < 60; i++) {
          await page.keyboard.press("ArrowDown");
          if (i % 20 === 19)
            expect((await highlightedRow(page, testId)).inView, `down ${i}`).toBe(true);
        }
        const down = await highlightedRow(page, testId);
        expect(down.text).toContain(`${prefix}059`);
        expect(down.inView).toBe(true);
        await screenshot(page, `long-list-${testId}`);

        for (let i = 0; i < 60; i++) await page.keyboard.press("ArrowUp");
        const up = await highlightedRow(page, testId);
        expect(up.text).toContain(`${prefix}000`);
        expect(up.inView).toBe(true);
      } finally {
        await context.close();
      }
    },
    60_000,
  );
});

// Speed of the library browser in chromium, with the stand-in bridge answering from a recorded
// library of 10,000 objects by 1,000 producers (the largest with 2,000 objects).
//
//   node bench/page/library_browser_bench.mjs            (after tools/build.sh release)
//
// Reports: first paint of the dashboard after the producer list arrives; frames per second while
// the grid scrolls, and how many cards are laid out; the longest main-thread task while typing a
// search (the browser reports only tasks over 50 ms, so below that the figure is the slowest key's
// delay; the longest task of a trace of the same typing follows it); the time from the largest
// producer's detail answer to its first column.
import { loadavg } from "node:os";
import { resolve } from "node:path";
import { longestTask, median, startPageBench } from "./page_bench_support.mjs";

const PAGE_DIR = resolve("build/page-bench");
const SYNC_DIR = "/library";
const PRODUCERS = 1000;
const OBJECTS = 10_000;
const LARGEST = 2000;

// A deterministic library: the same names, sizes and counts on every run.
function recordedLibrary() {
  let seed = 42;
  const random = () => ((seed = (seed * 1103515245 + 12345) % 2 ** 31) / 2 ** 31);
  const words = ["Iron", "Moon", "Forge", "Dragon", "Realm", "Titan", "Crown", "Skull", "Den", "Works", "Guild", "Studio"];
  const counts = Array.from({ length: PRODUCERS }, () => 0);
  counts[0] = LARGEST;
  for (let i = LARGEST; i < OBJECTS; i += 1) counts[1 + Math.floor(random() * (PRODUCERS - 1))] += 1;
  const producers = counts.map((count, i) => {
    const name = `${words[i % words.length]} ${words[(i * 7) % words.length]} ${i}`;
    const files = count * 2;
    return {
      name,
      matchingObjectCount: count,
      totalObjectCount: count,
      downloadableCount: files,
      syncedCount: Math.floor(files * random()),
      totalSize: files * 30_000_000,
      thumbnailUrls: i % 4 === 3 ? [] : Array.from({ length: 4 }, (_, k) => `https://cdn.myminifactory.com/t/${i}-${k}.png`),
      tags: [],
      latestUpdatedAt: null,
      hidden: false,
    };
  });
  const largest = Array.from({ length: LARGEST }, (_, i) => ({
    objectId: String(100000 + i),
    name: `Pack ${i} of ${producers[0].name}`,
    pack: `Pack ${i}`,
    thumbnailUrl: i % 3 === 0 ? null : `https://cdn.myminifactory.com/p/${i}.png`,
    totalSize: 60_000_000,
    fileCount: 2,
    syncedCount: i % 2,
    hidden: false,
    tags: ["fantasy"],
    files: [0, 1].map((k) => ({
      fileName: `file-${k}.zip`,
      size: 30_000_000,
      updatedAt: null,
      kind: { type: "archive", contents: { status: "available", files: [{ path: `m${k}.stl`, size: 10 }] } },
      download: { type: "direct" },
      synced: k < i % 2,
      localPath: k < i % 2 ? `${SYNC_DIR}/p/${i}/file-${k}.zip` : null,
      objectId: String(100000 + i),
      numericObjectId: 100000 + i,
      producer: producers[0].name,
      pack: `Pack ${i}`,
    })),
  }));
  return { producers, largest };
}

// Runs in the page before its scripts: answers commands, and notes when the producer list and
// the detail were handed to the page.
function installStandIn(data) {
  const marks = { producersAt: 0, detailAt: 0 };
  window.__bench = marks;
  const answers = {
    "plugin:window|show": null,
    get_updater_status: { status: "idle" },
    config_exists: true,
    read_app_config: { version: 1, credentials: null, syncDir: data.syncDir, concurrency: 6, retries: 3, requestTimeoutMs: 25000, archiveJitterMs: 0, telemetryConsent: "denied", clearCacheOnExit: false },
    startup_validate: { ready: true, reason: null },
    library_stats: { totalObjects: 10000, totalFiles: 20000, totalSize: 1, producerCount: data.producers.length, syncedCount: 1, generatedAt: null },
    filtered_tags: [],
  };
  window.__quillbox = {
    invoke(command, args) {
      return new Promise((resolve, reject) => {
        setTimeout(() => {
          if (command === "filtered_producers") {
            const search = args.filter.search.toLowerCase();
            const list = search ? data.producers.filter((p) => p.name.toLowerCase().includes(search)) : data.producers;
            const copy = structuredClone(list);
            marks.producersAt ||= performance.now();
            return resolve(copy);
          }
          if (command === "producer_detail") {
            const detail = args.producer === data.producers[0].name ? data.largest : [];
            const copy = structuredClone(detail);
            marks.detailAt = performance.now();
            return resolve(copy);
          }
          if (command in answers) return resolve(answers[command]);
          reject(`command ${command} not found`);
        }, 0);
      });
    },
  };
}

// The longest task of the page's main thread in a trace, in milliseconds. The first moments are
// left out: starting the trace runs a task of its own.

async function main() {
  const { server, origin, browser } = await startPageBench(PAGE_DIR);
  const data = { ...recordedLibrary(), syncDir: SYNC_DIR };
  const loadBefore = loadavg()[0];
  const runs = { firstPaint: [], fps: [], laidOut: [], typing: [], typingTraced: [], firstColumn: [], rowsInDocument: [] };

  for (let run = 0; run < 3; run += 1) {
    const context = await browser.newContext({ viewport: { width: 1600, height: 900 }, colorScheme: "dark" });
    await context.route(/^https:/, (route) => route.fulfill({ status: 200, contentType: "image/png", body: PIXEL }));
    await context.addInitScript(installStandIn, data);
    const page = await context.newPage();
    await page.goto(`${origin}/index.html`);
    await page.getByTestId("producer-card").first().waitFor({ timeout: 30_000 });
    // First paint: the frame after the first card is in the document.
    runs.firstPaint.push(
      await page.evaluate(
        () => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(() => done(performance.now() - window.__bench.producersAt)))),
      ),
    );
    await page.waitForTimeout(1500);

    // Scrolling: 3 s of smooth scrolling down the grid, one step per frame.
    const scroll = await page.evaluate(
      () =>
        new Promise((done) => {
          const grid = document.querySelector("[data-testid=dashboard-scroll]");
          const frames = [];
          const start = performance.now();
          const step = (now) => {
            frames.push(now);
            grid.scrollTop += 40;
            if (now - start < 3000) requestAnimationFrame(step);
            else {
              const cards = [...document.querySelectorAll("[data-testid=producer-card]")];
              const laidOut = cards.filter((card) => card.getBoundingClientRect().height > 0 && card.checkVisibility({ contentVisibilityAuto: true })).length;
              done({ fps: ((frames.length - 1) * 1000) / (frames.at(-1) - frames[0]), laidOut, total: cards.length });
            }
          };
          requestAnimationFrame(step);
        }),
    );
    runs.fps.push(scroll.fps);
    runs.laidOut.push(scroll.laidOut);
    await page.evaluate(() => (document.querySelector("[data-testid=dashboard-scroll]").scrollTop = 0));

    // Typing: the longest main-thread task while a search is typed key by key.
    await page.evaluate(() => {
      window.__longest = 0;
      new PerformanceObserver((list) => {
        for (const entry of list.getEntries()) window.__longest = Math.max(window.__longest, entry.duration);
      }).observe({ type: "longtask", buffered: false });
      window.__inputDelay = 0;
      new PerformanceObserver((list) => {
        for (const entry of list.getEntries()) window.__inputDelay = Math.max(window.__inputDelay, entry.processingStart - entry.startTime + (entry.processingEnd - entry.processingStart));
      }).observe({ type: "event", durationThreshold: 16, buffered: false });
    });
    await page.getByPlaceholder("Search...").pressSequentially("dragon moon 1", { delay: 60 });
    await page.waitForTimeout(600);
    await page.getByPlaceholder("Search...").fill("");
    await page.waitForTimeout(600);
    runs.typing.push(await page.evaluate(() => Math.max(window.__longest, window.__inputDelay)));

    // The same typing again under a trace, which sees every task of the page's main thread.
    await browser.startTracing(page, { categories: ["toplevel", "disabled-by-default-devtools.timeline"] });
    await page.getByPlaceholder("Search...").pressSequentially("dragon moon 1", { delay: 60 });
    await page.waitForTimeout(600);
    await page.getByPlaceholder("Search...").fill("");
    await page.waitForTimeout(600);
    runs.typingTraced.push(longestTask(JSON.parse((await browser.stopTracing()).toString()).traceEvents));

    // The largest producer: its detail answer to the first column's rows, in the document and
    // on screen.
    await page.evaluate(() => {
      new MutationObserver((_, observer) => {
        if (!document.querySelector("[data-testid=pack-row]")) return;
        window.__bench.rowsAt = performance.now();
        observer.disconnect();
      }).observe(document.body, { childList: true, subtree: true });
    });
    await page.locator(`[data-producer="${data.producers[0].name}"]`).click();
    await page.getByTestId("pack-row").first().waitFor({ timeout: 30_000 });
    runs.firstColumn.push(
      await page.evaluate(
        () => new Promise((done) => requestAnimationFrame(() => done(performance.now() - window.__bench.detailAt))),
      ),
    );
    runs.rowsInDocument.push(await page.evaluate(() => window.__bench.rowsAt - window.__bench.detailAt));
    await context.close();
  }
  await browser.close();
  server.close();

  const f = (v) => v.toFixed(0);
  // Wall-clock figures on a shared machine: the load says how far to trust them.
  console.log(`library: ${OBJECTS} objects, ${PRODUCERS} producers, largest ${LARGEST} objects; 3 runs, median (all); load average ${loadBefore.toFixed(1)} before, ${loadavg()[0].toFixed(1)} after`);
  console.log(`first paint after the producer list arrives: ${f(median(runs.firstPaint))} ms (${runs.firstPaint.map(f).join(", ")})   goal ≤ 1000 ms`);
  console.log(`grid scroll: ${median(runs.fps).toFixed(1)} fps (${runs.fps.map((v) => v.toFixed(1)).join(", ")}), cards laid out ${median(runs.laidOut)} of ${PRODUCERS}   goal ≥ 55 fps`);
  console.log(`typing a search: longest blocking ${f(median(runs.typing))} ms (${runs.typing.map(f).join(", ")}), longest task traced ${f(median(runs.typingTraced))} ms (${runs.typingTraced.map(f).join(", ")})   goal ≤ 50 ms`);
  console.log(`largest producer, answer to first column: ${f(median(runs.firstColumn))} ms (${runs.firstColumn.map(f).join(", ")}), rows in the document after ${f(median(runs.rowsInDocument))} ms   goal ≤ 300 ms`);
}

const PIXEL = Buffer.from("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAQAAAC1HAwCAAAAC0lEQVR42mNkYAAAAAYAAjCB0C8AAAAASUVORK5CYII=", "base64");

await main();

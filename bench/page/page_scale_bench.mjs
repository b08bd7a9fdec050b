// The page at the scale of a large library, in chromium with a stand-in bridge:
//
//   node bench/page/page_scale_bench.mjs            (after tools/build.sh release)
//
// Reports, each the median of three runs with its goal:
// - a run of 10,000 events (a refresh's per-object counts, then a sync's file counts and byte
//   reports) with the activity log open: the longest task of the page's main thread, traced;
// - an archive of 100,000 entries: from the press on its row to the frame that shows its first
//   rows, then frames per second while its column scrolls;
// - the page's JavaScript heap after a refresh of 100,000 objects, against the heap before it
//   (both after a full collection).
import { loadavg } from "node:os";
import { resolve } from "node:path";
import { longestTask, median, startPageBench } from "./page_bench_support.mjs";

const PAGE_DIR = resolve("build/page-bench-scale");
const SYNC_DIR = "/library";
const RUN_EVENTS = 10_000;
const ARCHIVE_ENTRIES = 100_000;
const REFRESH_OBJECTS = 100_000;
const PRODUCER = "Huge Works";

const producers = Array.from({ length: 200 }, (_, i) => ({
  name: i === 0 ? PRODUCER : `Producer ${i}`,
  matchingObjectCount: 5,
  totalObjectCount: 5,
  downloadableCount: 10,
  syncedCount: 5,
  totalSize: 10_000_000,
  thumbnailUrls: [],
  tags: [],
  latestUpdatedAt: null,
  hidden: false,
}));

// One pack of a listed archive of 100,000 entries (a wrapper folder, a few folders, the rest flat)
// and a note beside it, so the pack lists its files and the archive opens in a column of its own.
function hugeDetail() {
  const files = Array.from({ length: ARCHIVE_ENTRIES }, (_, i) => ({
    path: i < 300 ? `Huge/set-${i % 10}/piece-${i}.stl` : `Huge/part-${String(i).padStart(6, "0")}.stl`,
    size: 1000 + i,
  }));
  const file = (fileName, kind) => ({
    fileName,
    size: 5_000_000,
    updatedAt: null,
    kind,
    download: { type: "direct" },
    synced: true,
    localPath: `${SYNC_DIR}/${PRODUCER}/Huge/${fileName}`,
    objectId: "1",
    numericObjectId: 1,
    producer: PRODUCER,
    pack: "Huge",
  });
  return [
    {
      objectId: "1",
      name: "Huge",
      pack: "Huge",
      thumbnailUrl: null,
      totalSize: 10_000_000,
      fileCount: 2,
      syncedCount: 2,
      hidden: false,
      tags: [],
      files: [file("huge.zip", { type: "archive", contents: { status: "available", files } }), file("notes.txt", { type: "file" })],
    },
  ];
}

// Runs in the page before its scripts: answers commands from the table, keeps the run commands
// open (their events come from `__bench.send`) and notes the channel each run was given.
function installStandIn(data) {
  const bench = { channels: [] };
  window.__bench = bench;
  const answers = {
    "plugin:window|show": null,
    "plugin:analytics|track_event": null,
    "plugin:crash-report|breadcrumb": null,
    "plugin:path|home_dir": "/home/user",
    get_updater_status: { status: "idle" },
    config_exists: true,
    read_app_config: { version: 1, credentials: null, syncDir: data.syncDir, concurrency: 6, retries: 3, requestTimeoutMs: 25000, archiveJitterMs: 0, telemetryConsent: "denied", clearCacheOnExit: false },
    startup_validate: { ready: true, reason: null },
    reconcile_synced_files: [],
    startup_backfill: null,
    has_credentials: true,
    library_stats: { totalObjects: 1000, totalFiles: 2000, totalSize: 1, producerCount: data.producers.length, syncedCount: 1, generatedAt: null },
    filtered_tags: [],
    filtered_producers: data.producers,
  };
  window.__quillbox = {
    invoke(command, args) {
      if (command === "execute_refresh" || command === "execute_sync") {
        bench.channels.push(Number(JSON.parse(JSON.stringify(args.onEvent)).replace("__CHANNEL__:", "")));
        return new Promise(() => {});
      }
      return new Promise((resolve, reject) => {
        setTimeout(() => {
          if (command === "producer_detail") return resolve(structuredClone(data.detail));
          if (command in answers) return resolve(structuredClone(answers[command]));
          reject(`command ${command} not found`);
        }, 0);
      });
    },
  };
  // Delivers events on the newest run's channel as the shell does, `perTask` records to a task.
  bench.send = (events, perTask) =>
    new Promise((done) => {
      const id = bench.channels.at(-1);
      const channel = new MessageChannel();
      let next = 0;
      channel.port1.onmessage = () => {
        const records = {};
        for (let k = 0; k < perTask && next < events.length; k += 1, next += 1) {
          records[String(k)] = { head: JSON.stringify({ kind: "channel", id }), body: JSON.stringify(events[next]) };
        }
        window.__quillbox.receive(records);
        if (next < events.length) channel.port2.postMessage(null);
        else done();
      };
      channel.port2.postMessage(null);
    });
}

function runEvents() {
  const scans = RUN_EVENTS / 2;
  const files = RUN_EVENTS / 4;
  const events = [
    { kind: "loginStatus", status: "loggingIn" },
    { kind: "phaseChanged", phase: "checking_index" },
    { kind: "indexStale", localCount: 0, remoteCount: scans },
    { kind: "phaseChanged", phase: "scanning" },
  ];
  for (let i = 1; i <= scans; i += 1) events.push({ kind: "scanProgress", current: i, total: scans });
  events.push({ kind: "indexStatus", status: "written", detail: `Index written (${scans} objects)` }, { kind: "phaseChanged", phase: "downloading" });
  for (let i = 1; events.length < RUN_EVENTS; i += 1) {
    events.push({ kind: "downloadProgress", fileName: `f${i}.zip`, bytesDownloaded: 100, totalBytes: 100 });
    events.push({ kind: "syncProgress", completed: i, failed: 0, total: files });
  }
  return events;
}

function refreshEvents() {
  const events = [
    { kind: "phaseChanged", phase: "checking_index" },
    { kind: "indexStale", localCount: 0, remoteCount: REFRESH_OBJECTS },
    { kind: "phaseChanged", phase: "scanning" },
  ];
  for (let i = 1; i <= REFRESH_OBJECTS; i += 1) events.push({ kind: "scanProgress", current: i, total: REFRESH_OBJECTS });
  events.push(
    { kind: "indexStatus", status: "written", detail: `Index written (${REFRESH_OBJECTS} objects)` },
    { kind: "syncComplete", failedCount: 0, totalDownloaded: 0, durationMs: 1000 },
  );
  return events;
}

// The longest task of the page's main thread in a trace, in milliseconds. The first moments are
// left out: starting the trace runs a task of its own.
const nextFrame = (page) => page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(() => done()))));

async function openPage(browser, origin, data) {
  const context = await browser.newContext({ viewport: { width: 1600, height: 900 }, colorScheme: "dark" });
  await context.addInitScript(installStandIn, data);
  const page = await context.newPage();
  await page.goto(`${origin}/index.html`);
  await page.getByTestId("producer-card").first().waitFor({ timeout: 30_000 });
  await page.waitForFunction(() => document.querySelector("[data-splash-phase]")?.getAttribute("data-splash-phase") === "content");
  return { context, page };
}

const button = (page, text) => page.getByRole("button", { name: new RegExp(`^\\[\\s*${text}\\s*\\]$`) });

async function startRefresh(page) {
  await button(page, "refresh").click();
  await page.waitForFunction(() => window.__bench.channels.length > 0);
  await page.evaluate(() => window.__bench.send([{ kind: "runStarted", runId: "refresh-1" }], 1));
}

async function activityLogRun(browser, origin, data) {
  const { context, page } = await openPage(browser, origin, data);
  await startRefresh(page);
  await page.getByTitle("View activity log").click();
  await page.getByTestId("activity-log").waitFor();
  // Handing the page 10,000 events is the harness's own task of a hundred milliseconds or so: it
  // is done before the trace, which then sees only the page taking them in. The handed events
  // are collected into the old generation first: left young, the first collection during the
  // run copies all 10,000 of them (a scavenge of 25-60 ms on two loaded cores, the longest task
  // of the trace), a cost of the harness holding them that the page never has, as the shell's
  // events arrive as texts parsed one record at a time and are let go.
  await page.evaluate((events) => void (window.__bench.events = events), runEvents());
  await (await context.newCDPSession(page)).send("HeapProfiler.collectGarbage");
  await page.waitForTimeout(500);
  await browser.startTracing(page, { categories: ["toplevel", "disabled-by-default-devtools.timeline"] });
  await page.waitForTimeout(400);
  const start = Date.now();
  await page.evaluate(() => window.__bench.send(window.__bench.events, 10));
  await nextFrame(page);
  const elapsed = Date.now() - start;
  const longest = longestTask(JSON.parse((await browser.stopTracing()).toString()).traceEvents);
  const rows = await page.getByTestId("log-row").count();
  await context.close();
  return { longest, elapsed, rows };
}

async function archiveRun(browser, origin, data) {
  const { context, page } = await openPage(browser, origin, data);
  await page.locator(`[data-producer="${PRODUCER}"]`).click();
  await page.getByTestId("pack-row").first().click();
  const row = page.getByTestId("file-row").first();
  await row.waitFor();
  await page.waitForTimeout(600);
  await page.evaluate(() => {
    document.addEventListener("pointerdown", () => (window.__bench.pressedAt = performance.now()), { capture: true, once: true });
    new MutationObserver((_, observer) => {
      if (!document.querySelector("[data-testid=archive-column] [data-testid=archive-file-row]")) return;
      window.__bench.rowsAt = performance.now();
      observer.disconnect();
    }).observe(document.body, { childList: true, subtree: true });
  });
  await row.click();
  await page.locator("[data-testid=archive-column] [data-testid=archive-file-row]").first().waitFor({ timeout: 30_000 });
  const firstRows = await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => done(performance.now() - window.__bench.pressedAt))));
  const inDocument = await page.locator("[data-testid=archive-column] [data-testid=archive-file-row]").count();
  await page.waitForTimeout(600);
  const fps = await page.evaluate(
    () =>
      new Promise((done) => {
        const column = document.querySelector("[data-testid=archive-column]");
        const frames = [];
        const start = performance.now();
        const step = (now) => {
          frames.push(now);
          column.scrollTop += 40;
          if (now - start < 3000) requestAnimationFrame(step);
          else done(((frames.length - 1) * 1000) / (frames.at(-1) - frames[0]));
        };
        requestAnimationFrame(step);
      }),
  );
  await context.close();
  return { firstRows, inDocument, fps };
}

async function heapRun(browser, origin, data) {
  const { context, page } = await openPage(browser, origin, data);
  const cdp = await context.newCDPSession(page);
  const heap = async () => {
    await cdp.send("HeapProfiler.collectGarbage");
    return (await cdp.send("Runtime.getHeapUsage")).usedSize;
  };
  await page.waitForTimeout(500);
  const before = await heap();
  await startRefresh(page);
  await page.evaluate((events) => window.__bench.send(events, 50), refreshEvents());
  await nextFrame(page);
  await page.waitForTimeout(500);
  const after = await heap();
  await context.close();
  return { before, after };
}

async function main() {
  const { server, origin, browser } = await startPageBench(PAGE_DIR);
  const data = { producers, detail: hugeDetail(), syncDir: SYNC_DIR };
  const loadBefore = loadavg()[0];
  const log = [];
  const archive = [];
  const heap = [];
  for (let run = 0; run < 3; run += 1) {
    log.push(await activityLogRun(browser, origin, data));
    archive.push(await archiveRun(browser, origin, data));
    heap.push(await heapRun(browser, origin, data));
  }
  await browser.close();
  server.close();

  const f = (v) => v.toFixed(0);
  const all = (runs, pick, digits = 0) => runs.map((r) => pick(r).toFixed(digits)).join(", ");
  const mb = (bytes) => (bytes / 2 ** 20).toFixed(1);
  const ratio = (r) => r.after / r.before;
  // Wall-clock figures on a shared machine: the load says how far to trust them.
  console.log(`3 runs, median (all); load average ${loadBefore.toFixed(1)} before, ${loadavg()[0].toFixed(1)} after`);
  console.log(
    `${RUN_EVENTS} run events, activity log open: longest main-thread task ${f(median(log.map((r) => r.longest)))} ms (${all(log, (r) => r.longest)}), all delivered in ${f(median(log.map((r) => r.elapsed)))} ms, ${log[0].rows} rows   goal ≤ 16 ms`,
  );
  console.log(
    `archive of ${ARCHIVE_ENTRIES} entries: press to first rows ${f(median(archive.map((r) => r.firstRows)))} ms (${all(archive, (r) => r.firstRows)}), ${archive[0].inDocument} file rows in the document   goal ≤ 300 ms`,
  );
  console.log(`archive of ${ARCHIVE_ENTRIES} entries, scrolling: ${median(archive.map((r) => r.fps)).toFixed(1)} fps (${all(archive, (r) => r.fps, 1)})   goal ≥ 55 fps`);
  console.log(
    `heap after a refresh of ${REFRESH_OBJECTS} objects: ${median(heap.map(ratio)).toFixed(2)}× the heap before (${heap.map((r) => `${mb(r.before)} → ${mb(r.after)} MB`).join(", ")})   goal ≤ 2×`,
  );
}

await main();

import type { Browser, Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import {
  after,
  callsOf,
  contentSecurityPolicy,
  emitEvent,
  held,
  launchBrowser,
  openPage,
  rejectWith,
  screenshot,
  sendOnChannel,
  servePage,
  settleHeld,
  SIZES,
  violationsOf,
  type PageServer,
  type StandInAnswer,
} from "./harness";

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

const config = {
  version: 1,
  credentials: null,
  syncDir: "/home/user/Documents/quillbox",
  concurrency: 6,
  retries: 3,
  requestTimeoutMs: 25000,
  archiveJitterMs: 0,
  telemetryConsent: "granted",
  clearCacheOnExit: false,
};

const producer = (name: string, downloadableCount: number, syncedCount: number) => ({
  name,
  matchingObjectCount: 4,
  totalObjectCount: 4,
  downloadableCount,
  syncedCount,
  totalSize: 1_000_000,
  thumbnailUrls: [],
  tags: [],
  latestUpdatedAt: null,
  hidden: false,
});

const producers = [
  producer("Artisan Guild", 40, 28),
  producer("Bite the Bullet", 25, 8),
  producer("Cast n Play", 10, 10),
];

const stats = {
  totalObjects: 1284,
  totalFiles: 5310,
  totalSize: 183_500_000_000,
  producerCount: 3,
  syncedCount: 46,
  generatedAt: new Date(Date.now() - 3 * 3600_000).toISOString(),
};

// A machine with a configuration, a catalog and a ready sync folder.
const LIBRARY: Record<string, StandInAnswer> = {
  "plugin:analytics|track_event": null,
  "plugin:path|home_dir": "/home/user",
  config_exists: true,
  read_app_config: config,
  startup_validate: { ready: true, reason: null },
  check_sync_folder: { ready: true, reason: null },
  reconcile_synced_files: [],
  startup_backfill: null,
  filtered_producers: producers,
  library_stats: stats,
  has_credentials: true,
  cancel_run: true,
  delete_credentials: null,
  store_credentials: null,
  validate_credentials: true,
  get_extraction_cache_size: 52_428_800,
  clear_extraction_cache: null,
  write_app_config: null,
};

type Call = { command: string; args: Record<string, unknown> };
const calls = async (page: Page) => (await callsOf(page)) as Call[];
const named = async (page: Page, command: string) =>
  (await calls(page)).filter((c) => c.command === command);
const commandNames = async (page: Page) =>
  (await calls(page)).map((c) => c.command).filter((c) => !c.startsWith("plugin:"));
const setAnswer = (page: Page, command: string, answer: StandInAnswer) =>
  page.evaluate(([name, value]) => (window.__standIn.answers[name] = value), [
    command,
    answer,
  ] as const);

async function open(
  answers: Record<string, StandInAnswer>,
  size: { width: number; height: number } = SIZES.minimum,
) {
  const opened = await openPage(browser, server, "/index.html", { size, answers });
  await opened.page.waitForFunction(() => !document.querySelector("[data-testid='splash']"));
  return opened;
}

// The channel of the newest call of a run command.
async function channelOf(page: Page, command: string): Promise<string> {
  await expect.poll(async () => (await named(page, command)).length).toBeGreaterThan(0);
  const all = await named(page, command);
  return all[all.length - 1]!.args.onEvent as string;
}

const sidebar = (page: Page) => page.getByTestId("sidebar");
const button = (page: Page, text: string) =>
  page.getByRole("button", { name: new RegExp(`^\\[\\s*${text}\\s*\\]$`) });

describe("first run", () => {
  it("chooses a folder and a consent, writes the first configuration and starts the library", async () => {
    const { context, page } = await open(
      {
        ...LIBRARY,
        config_exists: false,
        "plugin:path|join": "/home/user/Documents/quillbox",
        "plugin:dialog|open": null,
        filtered_producers: [],
        library_stats: { ...stats, totalObjects: 0, generatedAt: null },
        execute_refresh: held(),
      },
      SIZES.default,
    );
    try {
      await page.getByText("welcome to quillbox").waitFor();
      await screenshot(page, "setup");
      // A cancelled dialog stays on the first step.
      await button(page, "Get Started").click();
      await expect.poll(async () => (await named(page, "plugin:dialog|open")).length).toBe(1);
      expect((await named(page, "plugin:path|join"))[0]!.args).toEqual({
        paths: ["/home/user", "Documents", "quillbox"],
      });
      expect((await named(page, "plugin:dialog|open"))[0]!.args).toEqual({
        options: {
          directory: true,
          title: "Choose Sync Directory",
          defaultPath: "/home/user/Documents/quillbox",
        },
      });
      await button(page, "Get Started").waitFor();
      await setAnswer(page, "plugin:dialog|open", "/srv/models");
      await button(page, "Get Started").click();
      await page.getByText("Help improve quillbox").waitFor();
      await screenshot(page, "setup-telemetry");

      await button(page, "No thanks").dblclick();
      await sidebar(page).waitFor();
      const writes = await named(page, "write_app_config");
      expect(writes).toHaveLength(1);
      expect(writes[0]!.args.config).toEqual({
        ...config,
        syncDir: "/srv/models",
        telemetryConsent: "denied",
      });
      expect(
        (await named(page, "plugin:analytics|track_event")).map((c) => c.args.event),
      ).toContain("setup_completed");
      await expect
        .poll(() => commandNames(page))
        .toEqual(expect.arrayContaining(["startup_validate", "reconcile_synced_files"]));

      await button(page, "refresh").click();
      const channel = await channelOf(page, "execute_refresh");
      expect((await named(page, "execute_refresh"))[0]!.args).toMatchObject({
        syncDir: "/srv/models",
        request: { requestTimeoutMs: 25000, producerFilter: null, maxItems: null },
      });
      await sendOnChannel(page, channel, { kind: "runStarted", runId: "refresh-1" });
      await page.getByTestId("sidebar-active").waitFor();
      expect(await violationsOf(page)).toEqual([]);
    } finally {
      await context.close();
    }
  });

  it("refuses a folder that cannot hold the catalog, in words, and takes another", async () => {
    const { context, page } = await open({
      ...LIBRARY,
      config_exists: false,
      "plugin:path|join": "/home/user/Documents/quillbox",
      "plugin:dialog|open": "/mnt/read-only",
      check_sync_folder: { ready: false, reason: "sync_dir_unwritable" },
    });
    try {
      await button(page, "Get Started").click();
      await page.getByTestId("setup-folder-error").waitFor();
      expect(await page.getByTestId("setup-folder-error").textContent()).toBe(
        "/mnt/read-only cannot be written to, so the library's catalog cannot be kept there. Check permissions or choose another folder.",
      );
      await screenshot(page, "setup-folder-refused");
      expect(await named(page, "write_app_config")).toEqual([]);
      await setAnswer(page, "plugin:dialog|open", "/srv/models");
      await setAnswer(page, "check_sync_folder", { ready: true, reason: null });
      await button(page, "Get Started").click();
      await page.getByText("Help improve quillbox").waitFor();
      expect((await named(page, "check_sync_folder")).map((c) => c.args.syncDir)).toEqual([
        "/mnt/read-only",
        "/srv/models",
      ]);
    } finally {
      await context.close();
    }
  });

  it("returns to the consent step with the reason when the configuration cannot be written", async () => {
    const { context, page } = await open({
      ...LIBRARY,
      config_exists: false,
      "plugin:path|join": "/home/user/Documents/quillbox",
      "plugin:dialog|open": "/srv/models",
      write_app_config: rejectWith("Permission denied"),
    });
    try {
      await button(page, "Get Started").click();
      await button(page, "Allow").click();
      await page.getByTestId("setup-error").waitFor();
      expect(await page.getByTestId("setup-error").textContent()).toContain("Permission denied");
      await setAnswer(page, "write_app_config", null);
      await button(page, "Allow").click();
      await sidebar(page).waitFor();
      expect((await named(page, "write_app_config")).at(-1)!.args.config).toMatchObject({
        telemetryConsent: "granted",
      });
    } finally {
      await context.close();
    }
  });
});

describe("start-up", () => {
  it("keeps the splash for 400 ms and calls the library in order", async () => {
    const { context, page } = await openPage(browser, server, "/index.html", {
      answers: { ...LIBRARY, reconcile_synced_files: after(50, []) },
      manualClock: true,
    });
    try {
      await page.clock.runFor(20);
      expect(await page.locator("[data-splash-phase]").getAttribute("data-splash-phase")).toBe(
        "splash",
      );
      const early = await commandNames(page);
      expect(early.slice(0, 2)).toEqual(["config_exists", "read_app_config"]);
      expect(early).toEqual(
        expect.arrayContaining(["filtered_producers", "library_stats", "reconcile_synced_files"]),
      );
      expect(early).not.toContain("startup_backfill");
      await page.clock.runFor(100);
      const later = await commandNames(page);
      expect(later.slice(early.length)).toEqual(
        expect.arrayContaining(["filtered_producers", "library_stats", "startup_backfill"]),
      );
      await page.clock.runFor(260);
      expect(await page.locator("[data-splash-phase]").getAttribute("data-splash-phase")).toBe(
        "splash",
      );
      await page.clock.runFor(20 + 300);
      expect(await page.getByTestId("splash").count()).toBe(0);
      expect(await sidebar(page).isVisible()).toBe(true);
    } finally {
      await context.close();
    }
  });

  it("recovers from a sync folder without a catalog once it is reconciled", async () => {
    const { context, page } = await openPage(browser, server, "/index.html", {
      answers: {
        ...LIBRARY,
        filtered_producers: rejectWith({ Database: "no_catalog" }),
        library_stats: rejectWith({ Database: "no_catalog" }),
        reconcile_synced_files: after(100, []),
      },
      manualClock: true,
    });
    try {
      await page.clock.runFor(20);
      // Still under the splash, so present rather than visible.
      await page.getByTestId("library-error").waitFor({ state: "attached" });
      // in words, never the raw JSON of the back end's error value
      expect(await page.getByTestId("library-error").textContent()).toContain(
        "the library could not be read: the sync folder has no catalog yet",
      );
      expect(await page.getByTestId("library-error").textContent()).not.toContain("{");
      await setAnswer(page, "filtered_producers", []);
      await setAnswer(page, "library_stats", { ...stats, totalObjects: 0, producerCount: 0 });
      await page.clock.runFor(200);
      await page.getByTestId("first-refresh").waitFor({ state: "attached" });
      expect(await page.getByTestId("library-error").count()).toBe(0);
    } finally {
      await context.close();
    }
  });

  it.each([
    [
      { config_exists: true, read_app_config: null },
      "Config file exists but could not be parsed. It may be corrupt.",
    ],
    [{ config_exists: rejectWith("cannot_determine_home_dir") }, "cannot_determine_home_dir"],
  ])("shows the configuration error screen (%j)", async (answers, message) => {
    const { context, page } = await open({ ...answers });
    try {
      await page.getByText("Configuration Error").waitFor();
      expect(await page.getByTestId("config-error").textContent()).toContain(message);
      expect(await commandNames(page)).not.toContain("write_app_config");
    } finally {
      await context.close();
    }
  });
});

describe("runs", () => {
  it("asks for a sign-in when nothing is stored and resumes the sync after it", async () => {
    const { context, page } = await open({
      ...LIBRARY,
      has_credentials: false,
      execute_sync: held(),
    });
    try {
      await button(page, "sync").click();
      await page.getByText("Credentials required to continue.").waitFor();
      expect(await page.getByTestId("sidebar-idle").isVisible()).toBe(true);
      await page.locator("#login-email").fill("  maker@example.com ");
      await page.locator("#login-password").fill("secret");
      await setAnswer(page, "has_credentials", true);
      await page.locator("#login-password").press("Enter");
      const channel = await channelOf(page, "execute_sync");
      expect((await named(page, "validate_credentials"))[0]!.args).toEqual({
        request: { email: "maker@example.com", password: "secret", requestTimeoutMs: 25000 },
      });
      expect((await named(page, "store_credentials"))[0]!.args).toEqual({
        credentials: { email: "maker@example.com", password: "secret" },
      });
      await expect.poll(() => page.getByRole("dialog").count()).toBe(0);
      await sendOnChannel(page, channel, { kind: "runStarted", runId: "sync-1" });
      await page.getByTestId("sidebar-active").waitFor();
      await sendOnChannel(page, channel, {
        kind: "syncComplete",
        failedCount: 2,
        totalDownloaded: 5,
        durationMs: 1000,
      });
      await settleHeld(page, "execute_sync", {
        runId: "sync-1",
        completed: 5,
        failed: 2,
        totalSelected: 7,
        durationMs: 1000,
      });
      await page.getByTestId("sidebar-idle").waitFor();
      expect(await page.getByTestId("sidebar-idle").textContent()).toContain("2 failed");
    } finally {
      await context.close();
    }
  });

  it("follows the streamed events in the sidebar and the activity log", async () => {
    const { context, page } = await open({ ...LIBRARY, execute_sync: held() });
    try {
      await page.getByTestId("missing-breakdown").waitFor();
      expect(await page.getByTestId("missing-breakdown").textContent()).toMatch(
        /29\s*unsynced files.*Bite the Bullet\s*17.*Artisan Guild\s*12/,
      );
      await screenshot(page, "sidebar-idle");
      await button(page, "sync").click();
      const channel = await channelOf(page, "execute_sync");
      await sendOnChannel(
        page,
        channel,
        { kind: "runStarted", runId: "sync-2" },
        { kind: "phaseChanged", phase: "authenticating" },
        { kind: "loginStatus", status: "readingCredentials" },
        { kind: "loginStatus", status: "loggingIn" },
        { kind: "phaseChanged", phase: "checking_index" },
        { kind: "indexStale", localCount: 1280, remoteCount: 1284 },
        { kind: "phaseChanged", phase: "scanning" },
        ...Array.from({ length: 40 }, (_, i) => ({
          kind: "scanProgress",
          current: i + 1,
          total: 40,
        })),
        { kind: "indexStatus", status: "written", detail: "Index written (1284 objects)" },
        { kind: "phaseChanged", phase: "downloading" },
        { kind: "syncProgress", completed: 11, failed: 1, total: 29 },
        { kind: "downloadProgress", fileName: "a.zip", bytesDownloaded: 40, totalBytes: 100 },
      );
      const active = page.getByTestId("sidebar-active");
      await expect.poll(() => active.textContent()).toContain("Downloading");
      expect(await active.textContent()).toContain("12 / 29");
      expect(await button(page, "sync").isDisabled()).toBe(true);
      expect(await button(page, "sync").getAttribute("title")).toBe("Operation in progress");
      await screenshot(page, "sidebar-during-run");

      await page.getByTitle("View activity log").click();
      await page.getByTestId("activity-log").waitFor();
      const rows = page.getByTestId("log-row");
      await expect
        .poll(() => rows.allTextContents())
        .toEqual([
          // the run has moved past its sign-in
          expect.stringContaining("Signed in"),
          expect.stringContaining("Index outdated — refreshing (1280 local, 1284 remote)"),
          expect.stringContaining("40 / 40"),
          expect.stringContaining("Index written (1284 objects)"),
          expect.stringContaining("11 / 29"),
        ]);
      expect(await rows.last().locator("[data-icon]").getAttribute("data-icon")).toBe("spinner");
      await screenshot(page, "activity-log");
      await sendOnChannel(page, channel, {
        kind: "syncProgress",
        completed: 20,
        failed: 1,
        total: 29,
      });
      await expect.poll(() => rows.last().textContent()).toContain("20 / 29");
      expect(await rows.count()).toBe(5);
      await page.keyboard.press("Escape");
      await expect.poll(() => page.getByRole("dialog").count()).toBe(0);
    } finally {
      await context.close();
    }
  });

  it.each([
    { when: "before the first event", early: true },
    { when: "after the first event", early: false },
  ])("cancels $when", async ({ early }) => {
    const { context, page } = await open({ ...LIBRARY, execute_sync: held() });
    try {
      await button(page, "sync").click();
      const channel = await channelOf(page, "execute_sync");
      if (!early) await sendOnChannel(page, channel, { kind: "runStarted", runId: "sync-3" });
      await button(page, "cancel").click();
      await button(page, "cancelling…").waitFor();
      expect(await named(page, "cancel_run")).toHaveLength(early ? 0 : 1);
      if (early) await sendOnChannel(page, channel, { kind: "runStarted", runId: "sync-3" });
      await expect.poll(async () => (await named(page, "cancel_run")).length).toBe(1);
      expect((await named(page, "cancel_run"))[0]!.args).toEqual({
        syncDir: config.syncDir,
        runId: "sync-3",
      });
      await settleHeld(page, "execute_sync", { code: "cancelled", message: "Cancelled" }, false);
      await page.getByTestId("sidebar-idle").waitFor();
      expect(await page.getByRole("dialog").count()).toBe(0);
    } finally {
      await context.close();
    }
  });

  it.each([
    { message: "Login failed: invalid email or password", deleted: 1 },
    { message: "Login failed: the sign-in page did not load (HTTP 503)", deleted: 0 },
  ])("after authFailed “$message” asks again; deleted: $deleted", async ({ message, deleted }) => {
    const { context, page } = await open({ ...LIBRARY, execute_refresh: held() });
    try {
      await button(page, "refresh").click();
      await channelOf(page, "execute_refresh");
      await settleHeld(page, "execute_refresh", { code: "authFailed", message }, false);
      await page.getByText("Stored credentials are no longer valid.").waitFor();
      expect(await named(page, "delete_credentials")).toHaveLength(deleted);
      expect(await page.getByTestId("sidebar-idle").isVisible()).toBe(true);
      // A sign-in the service refuses keeps the sheet open with its text.
      await setAnswer(
        page,
        "validate_credentials",
        rejectWith("Login failed: invalid email or password"),
      );
      await page.locator("#login-email").fill("maker@example.com");
      await page.locator("#login-password").fill("wrong");
      await button(page, "sign in").click();
      await page.getByTestId("login-error").waitFor();
      expect(await page.getByTestId("login-error").textContent()).toContain(
        "Login failed: invalid email or password",
      );
      await page.waitForTimeout(300);
      if (deleted) await screenshot(page, "sign-in-failed");
      // Dismissing leaves everything as it was.
      await page.keyboard.press("Escape");
      await expect.poll(() => page.getByRole("dialog").count()).toBe(0);
      expect(await named(page, "execute_refresh")).toHaveLength(1);
    } finally {
      await context.close();
    }
  });
});

describe("an unusable sync folder", () => {
  const allSynced = [producer("Cast n Play", 10, 10)];

  it("made read-only after start-up is said where the sidebar said all synced, once a run fails", async () => {
    const { context, page } = await open({
      ...LIBRARY,
      filtered_producers: allSynced,
      execute_refresh: held(),
    });
    try {
      await page.getByTestId("all-synced").waitFor();
      await setAnswer(page, "startup_validate", { ready: false, reason: "sync_dir_unwritable" });
      await button(page, "refresh").click();
      await channelOf(page, "execute_refresh");
      const message = "unable to open database file";
      await settleHeld(page, "execute_refresh", { code: "pipelineError", message }, false);
      const problem = page.getByTestId("library-problem");
      await problem.waitFor();
      expect(await problem.textContent()).toContain(
        `${config.syncDir} cannot be written to, so the library's catalog cannot be kept there.`,
      );
      expect(await page.getByTestId("all-synced").count()).toBe(0);
      expect(await page.getByTestId("run-outcome").textContent()).toBe(
        `Refresh failed: ${message}`,
      );
      expect(await button(page, "refresh").isDisabled()).toBe(true);
      expect(await page.getByTestId("root-banner").textContent()).toContain(
        `Sync directory is read-only${config.syncDir} cannot be written to. Check permissions.`,
      );
      await screenshot(page, "folder-unwritable-after-start");
    } finally {
      await context.close();
    }
  });

  it.each([
    [
      "refused at start-up",
      { startup_validate: { ready: false, reason: "sync_dir_missing" } },
      `${config.syncDir} is not accessible. Mount the volume and retry.`,
    ],
    [
      "whose library cannot be read",
      { filtered_producers: rejectWith({ Database: "database disk image is malformed" }) },
      "The library could not be read: database disk image is malformed",
    ],
  ])("%s is said in words instead of all synced", async (_, answers, words) => {
    const { context, page } = await open({ ...LIBRARY, filtered_producers: allSynced, ...answers });
    try {
      await page.getByTestId("library-problem").waitFor();
      expect(await page.getByTestId("library-problem").textContent()).toBe(words);
      expect(await page.getByTestId("all-synced").count()).toBe(0);
    } finally {
      await context.close();
    }
  });
});

describe("settings and updates", () => {
  it("shows the settings and writes each change to the latest configuration", async () => {
    const { context, page } = await open({ ...LIBRARY });
    try {
      await button(page, "settings").click();
      const panel = page.getByTestId("settings-panel");
      await panel.waitFor();
      await expect.poll(() => panel.textContent()).toContain("50.0 MB");
      expect(await page.getByTestId("sync-dir").textContent()).toBe("~/Documents/quillbox");
      expect(await panel.textContent()).toContain("Indexed 3 hours ago");
      expect(await panel.textContent()).toContain("Signed in");
      await page.waitForTimeout(300);
      await screenshot(page, "settings");

      await button(page, "Enable").click(); // clean-up on exit
      await button(page, "Disable").last().click(); // telemetry
      await panel.getByText("Takes effect on next launch").waitFor();
      await expect.poll(async () => (await named(page, "write_app_config")).length).toBe(2);
      expect((await named(page, "write_app_config"))[1]!.args.config).toMatchObject({
        clearCacheOnExit: true,
        telemetryConsent: "denied",
      });

      await panel.getByRole("button", { name: "Sign out" }).click();
      await panel.getByText("Not signed in").waitFor();
      expect(await named(page, "delete_credentials")).toHaveLength(1);
    } finally {
      await context.close();
    }
  });

  it("a saved setting leaves the sync folder's validation and the run buttons as they were", async () => {
    const { context, page } = await open({ ...LIBRARY });
    try {
      await button(page, "settings").click();
      const panel = page.getByTestId("settings-panel");
      await panel.waitFor();
      // A validation started now would never answer, so the folder would show as missing.
      await setAnswer(page, "startup_validate", held());
      await button(page, "Enable").click(); // clean-up on exit
      await expect.poll(async () => (await named(page, "write_app_config")).length).toBe(1);
      await expect.poll(async () => (await named(page, "reconcile_synced_files")).length).toBe(2);
      expect(await named(page, "startup_validate")).toHaveLength(1);
      expect(await page.getByTestId("root-banner").count()).toBe(0);
      expect(await button(page, "sync").isDisabled()).toBe(false);
      expect(await button(page, "refresh").isDisabled()).toBe(false);
    } finally {
      await context.close();
    }
  });

  it("reads a failed credential check as signed out instead of failing the page", async () => {
    const { context, page } = await open({
      ...LIBRARY,
      has_credentials: rejectWith("keyring unavailable"),
    });
    try {
      await button(page, "settings").click();
      const panel = page.getByTestId("settings-panel");
      await panel.getByText("Not signed in").waitFor();
      expect(await panel.getByRole("button", { name: "Sign out" }).count()).toBe(0);
      expect(await page.getByText("Something went wrong").count()).toBe(0);
    } finally {
      await context.close();
    }
  });

  it("the update sheet follows the updater's status while it is open", async () => {
    const available = {
      status: "update_available",
      version: "1.4.0",
      notes: "Faster sync.\nFixed previews.",
    };
    const { context, page } = await open({
      ...LIBRARY,
      get_updater_status: available,
      dismiss_update: null,
      download_update: null,
    });
    try {
      await page.getByTestId("update-indicator").waitFor();
      expect(await page.getByTestId("update-indicator").textContent()).toBe("v1.4.0 available");
      await page.getByTestId("update-indicator").click();
      const sheet = page.getByTestId("update-sheet");
      await sheet.waitFor();
      for (const [name, status, texts] of [
        ["update_available", available, ["Version 1.4.0 is available.", "Faster sync."]],
        ["checking", { status: "checking" }, ["Checking for updates..."]],
        [
          "downloading",
          { status: "downloading", version: "1.4.0", progress: 42.6 },
          ["Downloading v1.4.0...", "43%"],
        ],
        [
          "ready_to_install",
          { status: "ready_to_install", version: "1.4.0" },
          ["Version 1.4.0 is ready to install.", "restart to apply"],
        ],
        [
          "error",
          { status: "error", message: "signature mismatch" },
          ["signature mismatch", "retry"],
        ],
        ["idle", { status: "idle" }, ["No updates available."]],
      ] as const) {
        await emitEvent(page, "updater-status-changed", status);
        for (const text of texts) await expect.poll(() => sheet.textContent()).toContain(text);
        await screenshot(page, `update-sheet-${name}`);
      }
      // The indicator shows only for an update that can be fetched or installed.
      await emitEvent(page, "updater-status-changed", {
        status: "downloading",
        version: "1.4.0",
        progress: 1,
      });
      expect(await page.getByTestId("update-indicator").count()).toBe(0);
      await emitEvent(page, "updater-status-changed", available);
      await button(page, "later").click();
      await expect.poll(async () => (await named(page, "dismiss_update")).length).toBe(1);
      await expect.poll(() => page.getByRole("dialog").count()).toBe(0);
    } finally {
      await context.close();
    }
  });
});

describe("the sidebar's resize handle", () => {
  const sidebarWidth = (page: Page) =>
    page.getByTestId("sidebar-container").evaluate((el) => el.getBoundingClientRect().width - 6);
  const stored = (page: Page) =>
    page.evaluate(() => localStorage.getItem("quillbox:sidebar-width"));

  it("is a separator moved by the arrow keys, Home and End, each change stored", async () => {
    const { context, page } = await open({ ...LIBRARY }, SIZES.default);
    try {
      const handle = page.getByRole("separator", { name: "Resize sidebar" });
      const max = String(Math.floor(SIZES.default.width / 2));
      expect(await handle.getAttribute("aria-orientation")).toBe("vertical");
      expect(await handle.getAttribute("aria-valuemin")).toBe("200");
      expect(await handle.getAttribute("aria-valuemax")).toBe(max);
      expect(await handle.getAttribute("aria-valuenow")).toBe("300");
      await handle.focus();
      for (const [key, width] of [
        ["ArrowRight", 310],
        ["Shift+ArrowRight", 360],
        ["ArrowLeft", 350],
        ["Home", 200],
        ["ArrowLeft", 200],
        ["End", Number(max)],
        ["ArrowRight", Number(max)],
      ] as const) {
        await page.keyboard.press(key);
        expect(await handle.getAttribute("aria-valuenow"), key).toBe(String(width));
        expect(await sidebarWidth(page), key).toBe(width);
        expect(await stored(page), key).toBe(String(width));
      }
    } finally {
      await context.close();
    }
  });

  it("stops resizing when it loses the pointer's capture", async () => {
    const { context, page } = await open({ ...LIBRARY }, SIZES.default);
    try {
      const handle = page.getByTestId("resize-handle");
      await handle.evaluate((el) =>
        el.addEventListener("pointerdown", (event) => {
          (window as unknown as { capturedPointer: number }).capturedPointer = (
            event as PointerEvent
          ).pointerId;
        }),
      );
      const box = (await handle.boundingBox())!;
      const y = box.y + box.height / 2;
      await page.mouse.move(box.x + box.width / 2, y);
      await page.mouse.down();
      await page.mouse.move(box.x + box.width / 2 + 40, y);
      await expect.poll(() => sidebarWidth(page)).toBe(340);

      // Taken away mid-drag (as when the window loses the pointer): the drag ends there.
      await handle.evaluate((el) =>
        el.releasePointerCapture(
          (window as unknown as { capturedPointer: number }).capturedPointer,
        ),
      );
      await page.mouse.move(box.x + box.width / 2 + 120, y);
      await page.mouse.move(box.x + box.width / 2 + 140, y);
      expect(await sidebarWidth(page)).toBe(340);
      expect(await stored(page)).toBe("340");
      await page.mouse.up();
      expect(await sidebarWidth(page)).toBe(340);
    } finally {
      await context.close();
    }
  });
});

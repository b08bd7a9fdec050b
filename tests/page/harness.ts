// What every browser test needs: the shell's policy, a server for the built page, chromium, and
// the stand-in bridge installed before the page's own scripts.
import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync, readFileSync } from "node:fs";
import { createServer, type Server } from "node:http";
import type { AddressInfo } from "node:net";
import { extname, join, normalize, resolve } from "node:path";
import { chromium, type Browser, type BrowserContext, type Page } from "playwright-core";

export const PAGE_DIR = resolve("build/page-test");
export const SHOTS_DIR = resolve("build/page-shots");
// Files a page test may read through the stand-in's asset origin, as the shell's asset scheme
// serves the sync folder.
export const ASSET_DIR = resolve("build/page-assets");
const ASSET_PREFIX = "/__assets/";
const POLICY_TOOL = resolve("build/bin/qb_page_policy");

export const SIZES = {
  default: { width: 1600, height: 900 },
  minimum: { width: 1024, height: 680 },
} as const;

// The policy comes from the shell's own configuration, never from a copy.
export function contentSecurityPolicy(): string {
  if (!existsSync(POLICY_TOOL)) {
    throw new Error(
      `${POLICY_TOOL} is missing: build the native side first (tools/build.sh release)`,
    );
  }
  return execFileSync(POLICY_TOOL, { encoding: "utf8" }).trim();
}

const TYPES: Record<string, string> = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript",
  ".css": "text/css",
  ".map": "application/json",
  ".jpg": "image/jpeg",
  ".png": "image/png",
  ".svg": "image/svg+xml",
  ".woff": "font/woff",
  ".woff2": "font/woff2",
  ".mjs": "text/javascript",
};

export interface PageServer {
  origin: string;
  close(): Promise<void>;
}

// Serves the built page on 127.0.0.1 with the policy on every answer, as the shell does.
export async function servePage(policy: string): Promise<PageServer> {
  const server: Server = createServer((request, response) => {
    const path = decodeURIComponent(new URL(request.url ?? "/", "http://x").pathname);
    if (path.startsWith(ASSET_PREFIX)) {
      const asset = normalize(path.slice(ASSET_PREFIX.length));
      if (!asset.startsWith(`${ASSET_DIR}/`) || !existsSync(asset)) {
        response.writeHead(404, { "Content-Security-Policy": policy }).end("not found");
        return;
      }
      response.writeHead(200, { "Content-Type": "application/octet-stream" });
      response.end(readFileSync(asset));
      return;
    }
    const file = normalize(join(PAGE_DIR, path.endsWith("/") ? `${path}index.html` : path));
    if (!file.startsWith(PAGE_DIR) || !existsSync(file)) {
      response.writeHead(404, { "Content-Security-Policy": policy }).end();
      return;
    }
    response.writeHead(200, {
      "Content-Type": TYPES[extname(file)] ?? "application/octet-stream",
      "Content-Security-Policy": policy,
      "X-Content-Type-Options": "nosniff",
    });
    response.end(readFileSync(file));
  });
  await new Promise<void>((done) => server.listen(0, "127.0.0.1", done));
  const { port } = server.address() as AddressInfo;
  return {
    origin: `http://127.0.0.1:${port}`,
    close: () => new Promise((done) => server.close(() => done())),
  };
}

export function launchBrowser(): Promise<Browser> {
  return chromium.launch({
    executablePath: "/usr/bin/chromium",
    args: [
      "--headless",
      "--no-sandbox",
      "--disable-gpu",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
      "--no-first-run",
    ],
  });
}

// An answer of the stand-in: a JSON value, a command's error value, or either after a delay.
export type StandInAnswer = unknown | { __reject: unknown } | { __delayMs: number; value: unknown };

export const rejectWith = (value: unknown) => ({ __reject: value });
export const after = (ms: number, value: unknown) => ({ __delayMs: ms, value });
// Answers by the value at `path` in the call's arguments: pickBy(["request", "entryPath"], {...}).
export const pickBy = (path: string[], table: Record<string, StandInAnswer>) => ({
  __pick: path,
  table,
});
// An answer the test gives later with `settleHeld`, for a run that stays open while it streams.
export const held = () => ({ __held: true });

declare global {
  interface Window {
    __standIn: {
      answers: Record<string, StandInAnswer>;
      calls: { command: string; args: unknown }[];
      violations: { directive: string; blocked: string }[];
      held: Record<string, { resolve(value: unknown): void; reject(value: unknown): void }[]>;
    };
  }
}

// Runs in the page before its scripts: records every call and policy violation, and answers from
// a table the test can change at any time (`page.evaluate(() => window.__standIn.answers…)`).
function installStandIn(answers: Record<string, StandInAnswer>) {
  const state = {
    answers,
    calls: [] as { command: string; args: unknown }[],
    violations: [] as { directive: string; blocked: string }[],
    held: {} as Record<string, { resolve(value: unknown): void; reject(value: unknown): void }[]>,
  };
  window.__standIn = state;
  document.addEventListener("securitypolicyviolation", (event) => {
    state.violations.push({ directive: event.effectiveDirective, blocked: event.blockedURI });
  });
  const json = (value: unknown) => JSON.parse(JSON.stringify(value ?? null));
  window.__quillbox = {
    assetOrigin: `${location.origin}/__assets`,
    invoke(command: string, args: Record<string, unknown>) {
      state.calls.push({ command, args: json(args) });
      if (!(command in state.answers)) return Promise.reject(`command ${command} not found`);
      let answer = state.answers[command] as {
        __delayMs?: number;
        value?: unknown;
        __reject?: unknown;
        __held?: boolean;
      };
      if (answer && typeof answer === "object" && "__held" in answer) {
        return new Promise((resolve, reject) => {
          (state.held[command] ??= []).push({ resolve, reject });
        });
      }
      let delay = 0;
      // An answer chosen by one argument's value (a member path into the arguments).
      if (answer && typeof answer === "object" && "__pick" in answer) {
        const pick = answer as unknown as { __pick: string[]; table: Record<string, unknown> };
        let value: unknown = args;
        for (const member of pick.__pick) value = (value as Record<string, unknown>)?.[member];
        answer = (pick.table[String(value)] ?? {
          __reject: `no answer for ${String(value)}`,
        }) as typeof answer;
      }
      if (answer && typeof answer === "object" && "__delayMs" in answer) {
        delay = answer.__delayMs ?? 0;
        answer = answer.value as typeof answer;
      }
      return new Promise((resolve, reject) => {
        setTimeout(() => {
          if (answer && typeof answer === "object" && "__reject" in answer) reject(answer.__reject);
          else resolve(json(answer));
        }, delay);
      });
    },
  };
}

// The commands every start of the page may call, answered as a machine without configuration.
export const BASE_ANSWERS: Record<string, StandInAnswer> = {
  "plugin:window|show": null,
  "plugin:window|start_dragging": null,
  get_updater_status: { status: "idle" },
  config_exists: false,
  read_app_config: null,
};

export async function openPage(
  browser: Browser,
  server: PageServer,
  path: string,
  options: {
    size?: { width: number; height: number };
    colorScheme?: "dark" | "light";
    answers?: Record<string, StandInAnswer>;
    // Page timers stand still until the test moves the clock (`page.clock.runFor(ms)`), so a
    // busy machine cannot end the splash before the test has looked at it.
    manualClock?: boolean;
    /** The picture every https request gets (a single pixel unless given). */
    picture?: Buffer;
  } = {},
): Promise<{ context: BrowserContext; page: Page }> {
  const context = await browser.newContext({
    viewport: options.size ?? SIZES.default,
    colorScheme: options.colorScheme ?? "dark",
    reducedMotion: "no-preference",
  });
  // Nothing leaves the machine: https requests the policy admits get a small picture.
  await context.route(/^https:/, (route) =>
    route.fulfill({ status: 200, contentType: "image/png", body: options.picture ?? PIXEL }),
  );
  await context.addInitScript(installStandIn, { ...BASE_ANSWERS, ...options.answers });
  const page = await context.newPage();
  if (options.manualClock) {
    // The installed clock runs until it is paused, and a loaded machine can take more than a
    // second between the two calls: it is paused an hour ahead, out of reach of any such gap.
    await page.clock.install({ time: 0 });
    await page.clock.pauseAt(3_600_000);
  }
  await page.goto(`${server.origin}${path}`);
  return { context, page };
}

const PIXEL = Buffer.from(
  "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAQAAAC1HAwCAAAAC0lEQVR42mNkYAAAAAYAAjCB0C8AAAAASUVORK5CYII=",
  "base64",
);

export async function screenshot(page: Page, name: string): Promise<void> {
  mkdirSync(SHOTS_DIR, { recursive: true });
  await page.evaluate(() => document.fonts.ready.then(() => undefined));
  await page.screenshot({ path: join(SHOTS_DIR, `${name}.png`) });
}

// What the page called, in order, with its arguments (run channels as "__CHANNEL__:<id>").
export const callsOf = (page: Page) => page.evaluate(() => window.__standIn.calls);

// Policy violations seen so far; a page under the shell's policy should have none.
export const violationsOf = (page: Page) => page.evaluate(() => window.__standIn.violations);

// Delivers a global event ("query-invalidation", "updater-status-changed") as the shell does.
export function emitEvent(page: Page, event: string, payload: unknown): Promise<void> {
  return page.evaluate(
    ([name, body]) => {
      window.__quillbox?.receive?.({
        "0": { head: JSON.stringify({ kind: "event", event: name }), body },
      });
    },
    [event, JSON.stringify(payload)] as const,
  );
}

// Answers (or, with `ok` false, fails) the oldest call of `command` still held.
export function settleHeld(page: Page, command: string, value: unknown, ok = true): Promise<void> {
  return page.evaluate(
    ([name, body, succeed]) => {
      const call = window.__standIn.held[name]?.shift();
      if (!call) throw new Error(`no held call of ${name}`);
      if (succeed) call.resolve(JSON.parse(body));
      else call.reject(JSON.parse(body));
    },
    [command, JSON.stringify(value ?? null), ok] as const,
  );
}

// Sends messages on a run's channel, in order; `channel` is the call's `args.onEvent`.
export function sendOnChannel(page: Page, channel: string, ...messages: unknown[]): Promise<void> {
  const id = Number(channel.replace("__CHANNEL__:", ""));
  return page.evaluate(
    ([channelId, bodies]) => {
      const records: Record<string, { head: string; body: string }> = {};
      bodies.forEach((body, i) => {
        records[String(i)] = { head: JSON.stringify({ kind: "channel", id: channelId }), body };
      });
      window.__quillbox?.receive?.(records);
    },
    [id, messages.map((m) => JSON.stringify(m))] as const,
  );
}

// What the page benchmarks share: the page built and served under the shell's policy, chromium
// started as the page tests start it, and the figures read from a trace.
import { execFileSync } from "node:child_process";
import { existsSync, readFileSync } from "node:fs";
import { createServer } from "node:http";
import { extname, join, normalize, resolve } from "node:path";
import { chromium } from "playwright-core";
import { build } from "vite";

function serve(pageDir, policy) {
  const types = { ".html": "text/html; charset=utf-8", ".js": "text/javascript", ".mjs": "text/javascript", ".css": "text/css", ".woff2": "font/woff2", ".jpg": "image/jpeg" };
  const server = createServer((request, response) => {
    const path = decodeURIComponent(new URL(request.url ?? "/", "http://x").pathname);
    const file = normalize(join(pageDir, path.endsWith("/") ? `${path}index.html` : path));
    if (!file.startsWith(pageDir) || !existsSync(file)) return void response.writeHead(404).end();
    response.writeHead(200, { "Content-Type": types[extname(file)] ?? "application/octet-stream", "Content-Security-Policy": policy });
    response.end(readFileSync(file));
  });
  return new Promise((done) => server.listen(0, "127.0.0.1", () => done(server)));
}

// Builds the page into `pageDir` (after tools/build.sh release, which builds the policy tool),
// serves it on 127.0.0.1 and starts chromium.
export async function startPageBench(pageDir) {
  const policy = execFileSync(resolve("build/bin/qb_page_policy"), { encoding: "utf8" }).trim();
  await build({ configFile: resolve("vite.config.ts"), logLevel: "warn", build: { outDir: pageDir, emptyOutDir: true } });
  const server = await serve(pageDir, policy);
  const origin = `http://127.0.0.1:${server.address().port}`;
  const browser = await chromium.launch({
    executablePath: "/usr/bin/chromium",
    args: ["--headless", "--no-sandbox", "--disable-gpu", "--disable-background-networking", "--disable-component-update", "--no-first-run"],
  });
  return { server, origin, browser };
}

// The longest task of the page's main thread in a trace, past its first 300 ms (the page's start).
export function longestTask(events) {
  const main = new Set(events.filter((e) => e.ph === "M" && e.name === "thread_name" && e.args.name === "CrRendererMain").map((e) => `${e.pid}:${e.tid}`));
  const tasks = events.filter((e) => e.ph === "X" && e.name === "ThreadControllerImpl::RunTask" && main.has(`${e.pid}:${e.tid}`));
  const start = Math.min(...tasks.map((task) => task.ts));
  return Math.max(0, ...tasks.filter((task) => task.ts > start + 300_000).map((task) => task.dur / 1000));
}

export const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

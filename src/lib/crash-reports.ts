// The page side of crash reporting. The page never talks to a report service itself: every
// error event and breadcrumb goes to the native crash-report client over the shell's bridge,
// which sends them only when the user's consent was granted at start-up. Without consent the
// shell registers no such command; the first refused pass ends all passing for this page load.
import { invoke } from "./bridge";

export const ENVELOPE_COMMAND = "plugin:crash-report|envelope";
export const BREADCRUMB_COMMAND = "plugin:crash-report|breadcrumb";

// The origin from which the shell serves the page. A custom scheme's URL has no origin of its
// own ("null") in a web view, so addresses are compared by text.
export const PAGE_ORIGIN = "quillbox://localhost";

export type Level = "debug" | "info" | "warning" | "error";

export interface Breadcrumb {
  timestamp: number; // seconds since the Unix epoch
  category: string; // "console", "ui.click", "fetch", "navigation"
  level: Level;
  message?: string;
  data?: Record<string, string | number | null>;
}

export interface CrashEvent {
  event_id: string;
  timestamp: number;
  platform: "javascript";
  level: Level;
  environment: "production" | "development";
  exception: {
    values: {
      type: string;
      value: string;
      stack: string | null;
      mechanism: { type: string; handled: boolean };
    }[];
  };
  tags: Record<string, string>;
  extra: Record<string, unknown>;
  request?: { url: string };
}

export interface CaptureContext {
  tags?: Record<string, string>;
  extra?: Record<string, unknown>;
  // Marked handled when the page caught the error itself (the root boundary, reportError).
  handled?: boolean;
  mechanism?: string;
}

// No address of another site ever leaves the page in a report.
export function keepEvent(event: CrashEvent): boolean {
  const url = event.request?.url;
  if (!url) return true;
  return url === PAGE_ORIGIN || url.startsWith(`${PAGE_ORIGIN}/`);
}

let passing = true;
let initialised = false;
// Set while a breadcrumb is being recorded, so the console message of a failed pass does not
// record another.
let recording = false;

function stopPassing(what: string, error: unknown) {
  if (!passing) return;
  passing = false;
  console.error(`crash reports: cannot pass the ${what} to the native client`, error);
}

function pass(command: string, what: string, args: Record<string, unknown>) {
  if (!passing) return;
  invoke<null>(command, args).catch((error: unknown) => stopPassing(what, error));
}

function describe(error: unknown): { type: string; value: string; stack: string | null } {
  if (error instanceof Error) {
    return { type: error.name || "Error", value: error.message, stack: error.stack ?? null };
  }
  if (typeof error === "string") return { type: "Error", value: error, stack: null };
  let value: string;
  try {
    value = JSON.stringify(error) ?? String(error);
  } catch {
    value = String(error);
  }
  return { type: "Error", value, stack: null };
}

function eventId(): string {
  const bytes = new Uint8Array(16);
  crypto.getRandomValues(bytes);
  return Array.from(bytes, (b) => b.toString(16).padStart(2, "0")).join("");
}

export function buildEvent(error: unknown, context: CaptureContext = {}): CrashEvent {
  const { type, value, stack } = describe(error);
  return {
    event_id: eventId(),
    timestamp: Date.now() / 1000,
    platform: "javascript",
    level: "error",
    environment: import.meta.env.PROD ? "production" : "development",
    exception: {
      values: [
        {
          type,
          value,
          stack,
          mechanism: { type: context.mechanism ?? "generic", handled: context.handled ?? true },
        },
      ],
    },
    tags: { ...context.tags },
    extra: { ...context.extra },
    request: { url: window.location.href },
  };
}

export function captureException(error: unknown, context?: CaptureContext): void {
  try {
    const event = buildEvent(error, context);
    if (keepEvent(event)) pass(ENVELOPE_COMMAND, "envelope", { envelope: event });
  } catch {
    // Reporting must never become the page's next error.
  }
}

export function addBreadcrumb(crumb: Omit<Breadcrumb, "timestamp">): void {
  if (!passing || recording) return;
  recording = true;
  try {
    pass(BREADCRUMB_COMMAND, "breadcrumb", {
      breadcrumb: { timestamp: Date.now() / 1000, ...crumb },
    });
  } finally {
    recording = false;
  }
}

function textOf(value: unknown): string {
  if (typeof value === "string") return value;
  if (value instanceof Error) return `${value.name}: ${value.message}`;
  try {
    return JSON.stringify(value) ?? String(value);
  } catch {
    return String(value);
  }
}

const CONSOLE_LEVELS: Record<string, Level> = {
  debug: "debug",
  log: "info",
  info: "info",
  warn: "warning",
  error: "error",
};

function recordConsole() {
  for (const [method, level] of Object.entries(CONSOLE_LEVELS)) {
    const key = method as "debug" | "log" | "info" | "warn" | "error";
    const original = console[key].bind(console);
    console[key] = (...args: unknown[]) => {
      original(...args);
      addBreadcrumb({ category: "console", level, message: args.map(textOf).join(" ") });
    };
  }
}

// "button#sync.px-2" — what was clicked, never what was typed.
function describeElement(element: Element): string {
  let text = element.tagName.toLowerCase();
  if (element.id) text += `#${element.id}`;
  const classes = Array.from(element.classList).slice(0, 3);
  if (classes.length) text += `.${classes.join(".")}`;
  return text;
}

function recordClicks() {
  document.addEventListener(
    "click",
    (event) => {
      if (event.target instanceof Element) {
        addBreadcrumb({
          category: "ui.click",
          level: "info",
          message: describeElement(event.target),
        });
      }
    },
    { capture: true },
  );
}

function recordFetches() {
  const original = window.fetch?.bind(window);
  if (!original) return;
  window.fetch = async (input: RequestInfo | URL, init?: RequestInit) => {
    const url = typeof input === "string" ? input : input instanceof URL ? input.href : input.url;
    const method = init?.method ?? (input instanceof Request ? input.method : "GET");
    // The bridge's own traffic is not the page's.
    const own = url.startsWith("ipc:");
    try {
      const response = await original(input, init);
      if (!own) {
        addBreadcrumb({
          category: "fetch",
          level: response.ok ? "info" : "warning",
          data: { method, url, status_code: response.status },
        });
      }
      return response;
    } catch (error) {
      if (!own) {
        addBreadcrumb({
          category: "fetch",
          level: "error",
          data: { method, url, status_code: null },
        });
      }
      throw error;
    }
  };
}

function recordNavigation() {
  let from = window.location.href;
  const navigated = () => {
    const to = window.location.href;
    addBreadcrumb({ category: "navigation", level: "info", data: { from, to } });
    from = to;
  };
  window.addEventListener("popstate", navigated);
  window.addEventListener("hashchange", navigated);
}

function captureUncaught() {
  window.addEventListener("error", (event) => {
    captureException(event.error ?? event.message, { handled: false, mechanism: "onerror" });
  });
  window.addEventListener("unhandledrejection", (event) => {
    captureException(event.reason, { handled: false, mechanism: "onunhandledrejection" });
  });
}

// Set up once per page load, before the first component renders.
export function initCrashReporting(): void {
  if (initialised) return;
  initialised = true;
  captureUncaught();
  recordConsole();
  recordClicks();
  recordFetches();
  recordNavigation();
}

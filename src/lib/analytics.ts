// Anonymous usage events, handed to the native analytics client. The shell registers its
// command only when the user granted consent at start-up; otherwise every call is refused and
// the event is dropped here, quietly.
import { invoke } from "./bridge";

export const TRACK_EVENT_COMMAND = "plugin:analytics|track_event";

export type UsageEvent =
  | "setup_completed"
  | "login_prompted"
  | "sync_started"
  | "sync_completed"
  | "sync_cancelled"
  | "index_refreshed";

export function trackEvent(name: UsageEvent, props?: Record<string, string | number>): void {
  const args: Record<string, unknown> =
    props === undefined ? { event: name } : { event: name, props };
  try {
    invoke<null>(TRACK_EVENT_COMMAND, args).catch((error: unknown) => {
      if (import.meta.env.DEV) console.debug(`analytics: ${name} was not sent`, error);
    });
  } catch {
    // Usage events never break the page.
  }
}

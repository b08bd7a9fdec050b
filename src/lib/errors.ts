// The report of a failure that a flow or panel does not show otherwise: the console, then the
// native crash-report client (which sends it only with the user's consent).
import { captureException } from "./crash-reports";

export function reportError(message: string, error: unknown): void {
  try {
    console.error(message, error);
    captureException(error, { tags: { source: "renderer" }, extra: { message } });
  } catch {
    // Reporting never throws into its caller.
  }
}

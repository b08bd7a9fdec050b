// Pictures from the service are shown only from https addresses, and only through <img>: any
// other scheme (javascript:, data:, file:, http:) or an unreadable address shows nothing.
export function httpsImageUrl(url: string | null | undefined): string | null {
  if (!url) return null;
  let parsed: URL;
  try {
    parsed = new URL(url.trim());
  } catch {
    return null;
  }
  return parsed.protocol === "https:" && parsed.hostname !== "" ? parsed.href : null;
}

// Texts for sizes, durations and times, shared by every view.

const SIZE_UNITS = ["B", "KB", "MB", "GB", "TB"] as const;

// Binary units; one decimal above bytes ("1.0 KB", "1.5 MB", "512 B").
export function formatSize(bytes: number): string {
  if (bytes === 0) return "0 B";
  let value = bytes;
  let unit = 0;
  while (value >= 1024 && unit < SIZE_UNITS.length - 1) {
    value /= 1024;
    unit++;
  }
  if (unit === 0) return `${Math.round(value)} B`;
  // toFixed rounds the exact binary value half up, which Math.round(value * 10) does not
  // always do once the multiplication has rounded.
  return `${value.toFixed(1)} ${SIZE_UNITS[unit]}`;
}

const GIB = 1024 ** 3;

// Totals of the whole library read best in GB; smaller sizes fall back to formatSize.
export function formatSizeGB(bytes: number): string {
  if (bytes === 0) return "0 GB";
  const gb = bytes / GIB;
  return gb >= 1 ? `${gb.toFixed(1)} GB` : formatSize(bytes);
}

const twoDigits = (n: number) => String(n).padStart(2, "0");

// "0:00", "1:05", "1:00:00".
export function formatDuration(ms: number): string {
  // A clock that stepped back must not show a negative time.
  const total = Math.max(0, Math.floor(ms / 1000));
  const hours = Math.floor(total / 3600);
  const minutes = Math.floor((total % 3600) / 60);
  const seconds = total % 60;
  if (hours > 0) return `${hours}:${twoDigits(minutes)}:${twoDigits(seconds)}`;
  return `${minutes}:${twoDigits(seconds)}`;
}

// Time since `startedAt` (ms since the Unix epoch).
export function formatElapsed(startedAt: number, now: number = Date.now()): string {
  return formatDuration(now - startedAt);
}

const TIME_STEPS: [number, Intl.RelativeTimeFormatUnit][] = [
  [60, "second"],
  [60, "minute"],
  [24, "hour"],
  [7, "day"],
  [4.345, "week"],
  [12, "month"],
  [Number.POSITIVE_INFINITY, "year"],
];

// "just now", "3 hours ago", "yesterday", … in the user's language; "unknown" for a text that is
// not a time.
export function formatTimeAgo(iso: string, now: number = Date.now()): string {
  const time = Date.parse(iso);
  if (Number.isNaN(time)) return "unknown";
  let value = (time - now) / 1000;
  if (Math.abs(value) < 10) return "just now";
  const format = new Intl.RelativeTimeFormat(undefined, { numeric: "auto" });
  for (const [amount, unit] of TIME_STEPS) {
    if (Math.abs(value) < amount) return format.format(roundHalfUp(value), unit);
    value /= amount;
  }
  return "unknown";
}

// Halves towards positive infinity (−1.5 → −1), and never a negative zero ("0 seconds ago"
// rather than "in 0 seconds").
function roundHalfUp(value: number): number {
  return Math.round(value) + 0;
}

// Counts with thousands separators of the user's language ("12,345").
export function formatCount(n: number): string {
  return n.toLocaleString();
}

import { describe, expect, it } from "vitest";
import {
  formatDuration,
  formatElapsed,
  formatSize,
  formatSizeGB,
  formatTimeAgo,
} from "./formatting";

const KB = 1024;
const MB = KB * 1024;
const GB = MB * 1024;
const TB = GB * 1024;

describe("formatSize", () => {
  it.each([
    [0, "0 B"],
    [512, "512 B"],
    [1023, "1023 B"],
    [1024, "1.0 KB"],
    [1280, "1.3 KB"], // an exact half rounds up
    [1048575, "1024.0 KB"],
    [1536000, "1.5 MB"],
    [500 * MB, "500.0 MB"],
    [TB, "1.0 TB"],
    [2048 * TB, "2048.0 TB"],
  ])("%d bytes reads %s", (bytes, text) => expect(formatSize(bytes)).toBe(text));
});

describe("formatSizeGB", () => {
  it.each([
    [0, "0 GB"],
    [GB, "1.0 GB"],
    [1.25 * GB, "1.3 GB"],
    [3 * TB, "3072.0 GB"],
    [500 * MB, "500.0 MB"],
    [100, "100 B"],
  ])("%d bytes reads %s", (bytes, text) => expect(formatSizeGB(bytes)).toBe(text));
});

describe("formatDuration", () => {
  it.each([
    [0, "0:00"],
    [999, "0:00"],
    [59_999, "0:59"],
    [65_000, "1:05"],
    [3_599_999, "59:59"],
    [3_600_000, "1:00:00"],
    [36_061_000, "10:01:01"],
  ])("%d ms reads %s", (ms, text) => expect(formatDuration(ms)).toBe(text));

  it("measures elapsed time from a start", () => {
    expect(formatElapsed(1_000, 126_500)).toBe("2:05");
  });
});

describe("formatTimeAgo", () => {
  const now = Date.parse("2026-03-10T12:00:00Z");
  const ago = (seconds: number) => new Date(now - seconds * 1000).toISOString();

  it.each([
    ["5 s in the past", ago(5), "just now"],
    ["5 s in the future", ago(-5), "just now"],
    ["10 s", ago(10), "10 seconds ago"],
    ["90 minutes (−1.5 hours rounds to −1)", ago(90 * 60), "1 hour ago"],
    ["3 hours", ago(3 * 3600), "3 hours ago"],
    ["one day", ago(24 * 3600), "yesterday"],
    ["in two days", ago(-2 * 24 * 3600), "in 2 days"],
    ["three weeks", ago(21 * 24 * 3600), "3 weeks ago"],
    ["two months", ago(61 * 24 * 3600), "2 months ago"],
    ["400 days", ago(400 * 24 * 3600), "last year"],
    ["not a time", "soon", "unknown"],
    ["an empty text", "", "unknown"],
  ])("%s reads %s", (_, iso, text) => expect(formatTimeAgo(iso, now)).toBe(text));
});

import { describe, expect, it } from "vitest";
import { httpsImageUrl } from "./safe-url";

describe("httpsImageUrl", () => {
  it.each([
    ["https://dl.myminifactory.com/a/thumb.jpg", "https://dl.myminifactory.com/a/thumb.jpg"],
    ["  https://cdn.myminifactory.com/b.png ", "https://cdn.myminifactory.com/b.png"],
    ["HTTPS://Example.org/x.png", "https://example.org/x.png"],
    ["http://dl.myminifactory.com/a.jpg", null],
    ["javascript:alert(1)", null],
    ["data:image/png;base64,AAAA", null],
    ["file:///etc/passwd", null],
    ["//dl.myminifactory.com/a.jpg", null],
    ["not a url", null],
    ["", null],
    [null, null],
  ])("%s gives %s", (url, expected) => expect(httpsImageUrl(url)).toBe(expected));
});

import { readdirSync, readFileSync, statSync } from "node:fs";
import { join, relative } from "node:path";
import { describe, expect, it } from "vitest";

// Rules every page source keeps: colours come from the tokens of index.css, and text from the
// back end is never parsed as markup.
const SOURCE = join(__dirname);
const TOKEN_FILE = "index.css";
const GENERATED = new Set(["lib/bindings.ts"]);

const RAW_COLOUR = [
  /(?<![\w&-])#[0-9a-fA-F]{3,8}(?![\w-])/,
  /\b(?:rgba?|hsla?|hwb|lab|lch|oklab|oklch)\(/,
  /\bcolor-mix\(/,
  // Tailwind's own palette and arbitrary colour values.
  /\b(?:bg|text|border|ring|fill|stroke|from|to|via|outline|shadow|accent|caret|decoration)-(?:slate|gray|zinc|neutral|stone|red|orange|amber|yellow|lime|green|emerald|teal|cyan|sky|blue|indigo|violet|purple|fuchsia|pink|rose)-\d{2,3}\b/,
  /-\[#/,
];

function sources(dir: string): string[] {
  return readdirSync(dir).flatMap((name) => {
    const path = join(dir, name);
    if (statSync(path).isDirectory()) return sources(path);
    return /\.(tsx?|css|html)$/.test(name) && !/\.test\.tsx?$/.test(name) ? [path] : [];
  });
}

describe("source rules", () => {
  it("no source outside the token file names a raw colour", () => {
    const found: string[] = [];
    for (const path of sources(SOURCE)) {
      const name = relative(SOURCE, path);
      if (name === TOKEN_FILE || GENERATED.has(name)) continue;
      readFileSync(path, "utf8")
        .split("\n")
        .forEach((line, i) => {
          // The document's theme colour is a fixed attribute of the page, read before any style.
          if (name === "index.html" && line.includes('name="theme-color"')) return;
          if (RAW_COLOUR.some((pattern) => pattern.test(line)))
            found.push(`${name}:${i + 1}: ${line.trim()}`);
        });
    }
    expect(found).toEqual([]);
  });

  it("renders text from the back end as text, never as markup", () => {
    const MARKUP = /\b(?:innerHTML|outerHTML|insertAdjacentHTML|document\.write)\b/;
    const found = sources(SOURCE)
      .filter((path) => MARKUP.test(readFileSync(path, "utf8")))
      .map((path) => relative(SOURCE, path));
    expect(found).toEqual([]);
  });
});

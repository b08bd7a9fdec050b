// A name's stable monogram colour and a pack's initials, for cards and tiles without a picture.

export const MONOGRAM_COLOURS = 8;

/** Position of the name's colour in the monogram palette (tokens `--monogram-0` … `-7`). */
export function monogramIndex(name: string): number {
  let h = 0;
  for (let i = 0; i < name.length; i += 1) h = (Math.imul(h, 31) + name.charCodeAt(i)) | 0;
  return Math.abs(h) % MONOGRAM_COLOURS;
}

/** The name's monogram background, as a CSS colour naming its palette token. */
export function monogramColor(name: string): string {
  return `var(--monogram-${monogramIndex(name)})`;
}

const NOISE = new Set(["the", "of", "and", "for", "a", "an", "in", "on", "to"]);

export function packInitials(name: string): string {
  const words = name
    .replace(/\([^)\n]*\)/g, "")
    .trim()
    .split(/[\s_-]+/)
    .filter((word) => word !== "" && !NOISE.has(word.toLowerCase()));
  if (words.length === 0) return firstLetter(name);
  return words
    .slice(0, 3)
    .map((word) => firstLetter(word))
    .join("");
}

const GRAPHEMES = new Intl.Segmenter(undefined, { granularity: "grapheme" });

/** The name's first character as a reader sees it, upper-cased: a whole grapheme (a letter with its
 *  accents, a character beyond the 16-bit range, an emoji sequence), never half of a surrogate
 *  pair, which would be drawn as a replacement mark. */
export function firstLetter(name: string): string {
  const first = GRAPHEMES.segment(name)[Symbol.iterator]().next();
  if (first.done) return "";
  const letter = first.value.segment;
  const upper = letter.toUpperCase();
  // "ß" upper-cases to "SS": a monogram keeps one character, so such a letter stays as written.
  return [...GRAPHEMES.segment(upper)].length === 1 ? upper : letter;
}

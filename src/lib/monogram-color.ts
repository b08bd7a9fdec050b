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
  if (words.length === 0) return name.charAt(0).toUpperCase();
  return words
    .slice(0, 3)
    .map((word) => word.charAt(0).toUpperCase())
    .join("");
}

export function firstLetter(name: string): string {
  return name.charAt(0).toUpperCase();
}

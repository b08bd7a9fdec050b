// The page's typefaces, fetched in every weight the views use while the splash is up. A face the
// browser first meets later (the heading of a producer panel, say) arrives while the page runs
// and makes it lay out every text of the document again, in the middle of an animation.
const FACES = [
  "400 1em Manrope",
  "500 1em Manrope",
  "600 1em Manrope",
  "700 1em Manrope",
  '500 1em "Space Grotesk"',
  '600 1em "Space Grotesk"',
  '700 1em "Space Grotesk"',
  '400 1em "IBM Plex Mono"',
  '500 1em "IBM Plex Mono"',
  '700 1em "IBM Plex Mono"',
];

export function preloadFonts(): Promise<unknown> {
  if (typeof document === "undefined" || !document.fonts) return Promise.resolve();
  return Promise.allSettled(FACES.map((face) => document.fonts.load(face)));
}

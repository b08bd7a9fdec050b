// Which producer cards of the grid span two columns. A name decides it through its hash, so a
// producer keeps its wide card wherever sorting and filtering place it, spacing allowing.

const MIN_WIDE_GAP = 8;
const WIDE_PERCENT = 15;

/** djb2 over UTF-16 code units with signed 32-bit wrap-around; the absolute value. */
export function djb2(name: string): number {
  let h = 5381;
  for (let i = 0; i < name.length; i += 1) h = (Math.imul(h, 33) + name.charCodeAt(i)) | 0;
  return Math.abs(h);
}

export function computeWideIndices(names: readonly string[]): Set<number> {
  const wide = new Set<number>();
  let lastWide = -MIN_WIDE_GAP;
  for (let i = 1; i < names.length; i += 1) {
    if (i - lastWide < MIN_WIDE_GAP || names[i] === "") continue;
    if (djb2(names[i]) % 100 < WIDE_PERCENT) {
      wide.add(i);
      lastWide = i;
    }
  }
  return wide;
}

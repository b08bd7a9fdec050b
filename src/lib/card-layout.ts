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

// Where the grid's cards go. The grid is laid out here rather than by the browser so that only
// the cards near the view need to exist: the same placement as a CSS grid with
// "repeat(auto-fill, minmax(min, 1fr))" columns and "grid-auto-flow: dense".

export interface GridColumns {
  count: number;
  width: number;
}

/** The columns that auto-fill tracks of at least `minWidth` give a row `width` wide. */
export function gridColumns(width: number, minWidth: number, gap: number): GridColumns {
  const count = Math.max(1, Math.floor((width + gap) / (minWidth + gap)));
  return { count, width: Math.max(minWidth, (width - (count - 1) * gap) / count) };
}

export interface CardPlacement {
  row: number;
  column: number;
  span: number;
}

export interface GridPlacement {
  cards: CardPlacement[];
  /** The positions placed in each row, in list order. */
  rows: number[][];
}

/**
 * Dense auto-placement: each card takes the first free cell, searching from the grid's start, that
 * fits its span, so a wide card that does not fit at a row's end leaves a hole that a later
 * one-column card fills. A wide card in a single column takes that column alone.
 */
export function placeCards(
  count: number,
  isWide: (index: number) => boolean,
  columns: number,
): GridPlacement {
  const cards: CardPlacement[] = [];
  const filled: boolean[][] = [];
  const rows: number[][] = [];
  let firstOpen = 0;
  const fits = (row: number, column: number, span: number) => {
    for (let k = 0; k < span; k += 1) if (filled[row][column + k]) return false;
    return true;
  };
  for (let i = 0; i < count; i += 1) {
    const span = isWide(i) && columns >= 2 ? 2 : 1;
    let place: CardPlacement | undefined;
    for (let row = firstOpen; row < filled.length && !place; row += 1) {
      for (let column = 0; column + span <= columns; column += 1) {
        if (fits(row, column, span)) {
          place = { row, column, span };
          break;
        }
      }
    }
    if (!place) {
      filled.push(new Array<boolean>(columns).fill(false));
      rows.push([]);
      place = { row: filled.length - 1, column: 0, span };
    }
    for (let k = 0; k < span; k += 1) filled[place.row][place.column + k] = true;
    rows[place.row].push(i);
    cards.push(place);
    while (firstOpen < filled.length && filled[firstOpen].every(Boolean)) firstOpen += 1;
  }
  return { cards, rows };
}

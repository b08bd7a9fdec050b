// Column widths of the producer panel's stack for a window width: every column at its preferred
// width when it fits, middle columns (then the root) folded into peek strips when not, and only
// the deepest column when even the strips do not fit.
import type { PanelEntry } from "./library-types";

export const WINDOW_CONTROLS_WIDTH = 78;
export const PEEK_STRIP_WIDTH = 36;
export const REPLACE_MODE_THRESHOLD = 900;
export const SUMMARY_WIDTH = 448;

export type PanelCompressionState = "natural" | "peek-strip" | "hidden";

export interface ComputedPanelWidth {
  index: number;
  width: number;
  state: PanelCompressionState;
}

export interface PanelLayoutResult {
  panels: ComputedPanelWidth[];
  replaceMode: boolean;
  totalWidth: number;
}

const PREFERRED_WIDTH: Record<PanelEntry["type"], number> = {
  summary: SUMMARY_WIDTH,
  "pack-detail": 480,
  "archive-contents": 400,
  "folder-contents": 400,
  "file-preview": 400,
};

export function preferredWidth(entry: PanelEntry): number {
  return PREFERRED_WIDTH[entry.type];
}

/** Entries deepest first; the width is the window's inner width in CSS pixels. */
export function computePanelWidths(
  entries: readonly PanelEntry[],
  availableWidth: number,
): PanelLayoutResult {
  const usable = Math.max(0, availableWidth - WINDOW_CONTROLS_WIDTH);
  const n = entries.length;
  if (n === 0) return { panels: [], replaceMode: false, totalWidth: 0 };
  if (n === 1) {
    const width = Math.min(preferredWidth(entries[0]), usable);
    return {
      panels: [{ index: 0, width, state: "natural" }],
      replaceMode: false,
      totalWidth: width,
    };
  }
  const preferred = entries.map(preferredWidth);
  if (usable < REPLACE_MODE_THRESHOLD || preferred[0] + (n - 1) * PEEK_STRIP_WIDTH > usable) {
    return {
      panels: preferred.map((_, index) =>
        index === 0
          ? { index, width: usable, state: "natural" }
          : { index, width: 0, state: "hidden" },
      ),
      replaceMode: true,
      totalWidth: usable,
    };
  }
  const panels: ComputedPanelWidth[] = preferred.map((width, index) => ({
    index,
    width,
    state: "natural",
  }));
  let total = preferred.reduce((sum, width) => sum + width, 0);
  // The middle columns fold first, deepest to root; the root last; the deepest never.
  const order = [...Array.from({ length: n - 2 }, (_, i) => i + 1), n - 1];
  for (const position of order) {
    if (total <= usable) break;
    panels[position] = { index: position, width: PEEK_STRIP_WIDTH, state: "peek-strip" };
    total -= preferred[position] - PEEK_STRIP_WIDTH;
  }
  return { panels, replaceMode: false, totalWidth: total };
}

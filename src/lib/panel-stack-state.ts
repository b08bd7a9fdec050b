// The column stack's operations as pure steps over one state value, so a component can apply
// each operation as a single change that every observer sees whole.
import type { PanelEntry } from "./library-types";

export interface KeyedEntry {
  key: number;
  entry: PanelEntry;
}

export interface StackState {
  /** Position 0 is the deepest column, the last the root. */
  stack: readonly KeyedEntry[];
  /** The highlighted row of the focused column, −1 for none. */
  cursor: number;
  /** Panel key → the row a column keeps while a deeper column is in front of it. */
  saved: ReadonlyMap<number, number>;
  preview: PanelEntry | null;
}

export interface StackChange {
  state: StackState;
  /** Keys of the columns that left the stack. */
  removed: number[];
  /** Whether the operation put a new column in. */
  inserted: boolean;
}

export function isListEntry(entry: PanelEntry): boolean {
  return entry.type !== "file-preview";
}

const NATURAL_PARENT: Partial<Record<PanelEntry["type"], PanelEntry["type"]>> = {
  "pack-detail": "summary",
  "archive-contents": "pack-detail",
};

export function panelEntriesMatch(a: PanelEntry, b: PanelEntry): boolean {
  switch (a.type) {
    case "summary":
      return b.type === "summary";
    case "pack-detail":
      return b.type === "pack-detail" && a.objectId === b.objectId;
    case "archive-contents":
      return (
        b.type === "archive-contents" && a.objectId === b.objectId && a.fileName === b.fileName
      );
    case "folder-contents":
      return (
        b.type === "folder-contents" &&
        a.objectId === b.objectId &&
        a.fileName === b.fileName &&
        a.folderPath === b.folderPath
      );
    case "file-preview": {
      if (b.type !== "file-preview" || a.source.type !== b.source.type) return false;
      if (a.source.type === "standalone" && b.source.type === "standalone")
        return a.source.filePath === b.source.filePath;
      if (a.source.type === "archived" && b.source.type === "archived")
        return (
          a.source.archivePath === b.source.archivePath && a.source.entryPath === b.source.entryPath
        );
      return false;
    }
  }
}

export function initialStackState(entries: readonly KeyedEntry[]): StackState {
  return { stack: entries, cursor: -1, saved: new Map(), preview: null };
}

/** The key of the first list column from the deepest, else the deepest column's key. */
export function focusedPanelKey(stack: readonly KeyedEntry[]): number | null {
  const list = stack.find((keyed) => isListEntry(keyed.entry));
  return list?.key ?? stack[0]?.key ?? null;
}

export function highlightedIndex(state: StackState, key: number): number {
  if (key === focusedPanelKey(state.stack)) return state.cursor;
  return state.saved.get(key) ?? -1;
}

function without(saved: ReadonlyMap<number, number>, keys: readonly number[]): Map<number, number> {
  const next = new Map(saved);
  for (const key of keys) next.delete(key);
  return next;
}

export function push(
  state: StackState,
  key: number,
  entry: PanelEntry,
  from?: PanelEntry,
  cursorAt?: number,
): StackChange {
  const row = cursorAt ?? state.cursor;
  const { stack } = state;
  let saved: Map<number, number> = new Map(state.saved);
  if (isListEntry(entry)) {
    const target = from ? stack.find((keyed) => panelEntriesMatch(keyed.entry, from)) : stack[0];
    if (target) saved.set(target.key, row);
  }
  const unchanged: StackChange = { state: { ...state, saved }, removed: [], inserted: false };
  if (stack[0] && panelEntriesMatch(stack[0].entry, entry)) return unchanged;

  let cut: number;
  if (from) {
    cut = stack.findIndex((keyed) => panelEntriesMatch(keyed.entry, from));
    if (cut > 0 && panelEntriesMatch(stack[cut - 1].entry, entry)) return unchanged;
  } else {
    const parent = NATURAL_PARENT[entry.type];
    cut = parent ? stack.findIndex((keyed) => keyed.entry.type === parent) : -1;
  }
  const removed = cut > 0 ? stack.slice(0, cut).map((keyed) => keyed.key) : [];
  const rest = cut >= 0 ? stack.slice(cut) : stack;
  saved = without(saved, removed);
  return {
    state: {
      stack: [{ key, entry }, ...rest],
      cursor: isListEntry(entry) ? -1 : state.cursor,
      saved,
      preview: state.preview,
    },
    removed,
    inserted: true,
  };
}

export function pop(state: StackState): StackChange {
  const { stack } = state;
  if (stack.length <= 1) return { state, removed: [], inserted: false };
  const [gone, ...rest] = stack;
  const wasList = isListEntry(gone.entry);
  const cursor = wasList ? (state.saved.get(rest[0].key) ?? -1) : state.cursor;
  const saved = without(state.saved, wasList ? [gone.key, rest[0].key] : [gone.key]);
  return {
    state: { stack: rest, cursor, saved, preview: null },
    removed: [gone.key],
    inserted: false,
  };
}

export function popTo(state: StackState, position: number): StackChange {
  const { stack } = state;
  if (!(position > 0 && position < stack.length)) return { state, removed: [], inserted: false };
  const removed = stack.slice(0, position).map((keyed) => keyed.key);
  const rest = stack.slice(position);
  const cursor = state.saved.get(rest[0].key) ?? -1;
  const saved = without(state.saved, [...removed, rest[0].key]);
  return { state: { stack: rest, cursor, saved, preview: null }, removed, inserted: false };
}

export function select(state: StackState, key: number, row: number): StackChange {
  const position = state.stack.findIndex((keyed) => keyed.key === key);
  if (key !== focusedPanelKey(state.stack) && position > 0) {
    const removed = state.stack.slice(0, position).map((keyed) => keyed.key);
    return {
      state: {
        stack: state.stack.slice(position),
        cursor: row,
        saved: without(state.saved, [...removed, key]),
        preview: null,
      },
      removed,
      inserted: false,
    };
  }
  return { state: { ...state, cursor: row }, removed: [], inserted: false };
}

/** The cursor after ArrowDown (+1) or ArrowUp (−1) over a list of `rows`. */
export function moveCursor(cursor: number, rows: number, step: 1 | -1): number {
  if (rows <= 0) return cursor;
  if (cursor < 0) return step === 1 ? 0 : rows - 1;
  return step === 1 ? Math.min(cursor + 1, rows - 1) : Math.max(cursor - 1, 0);
}

import { describe, expect, it } from "vitest";
import type { PanelEntry } from "./library-types";
import {
  focusedPanelKey,
  highlightedIndex,
  initialStackState,
  moveCursor,
  panelEntriesMatch,
  pop,
  popTo,
  push,
  select,
  type StackState,
} from "./panel-stack-state";

const summary: PanelEntry = { type: "summary" };
const pack = (objectId: string): PanelEntry => ({ type: "pack-detail", objectId });
const archive = (objectId: string, fileName = "a.zip"): PanelEntry => ({
  type: "archive-contents",
  objectId,
  fileName,
});
const folder = (folderPath: string): PanelEntry => ({
  type: "folder-contents",
  objectId: "1",
  fileName: "a.zip",
  folderPath,
});
const file = (filePath: string): PanelEntry => ({
  type: "file-preview",
  source: { type: "standalone", filePath, fileName: "f", size: null },
});

let nextKey = 100;
function stackOf(...entries: PanelEntry[]): StackState {
  return initialStackState(entries.map((entry) => ({ key: nextKey++, entry })));
}
const types = (state: StackState) =>
  state.stack.map((k) =>
    "objectId" in k.entry ? `${k.entry.type}:${k.entry.objectId}` : k.entry.type,
  );

describe("panelEntriesMatch", () => {
  it.each<[PanelEntry, PanelEntry, boolean]>([
    [summary, summary, true],
    [pack("1"), pack("1"), true],
    [pack("1"), pack("2"), false],
    [archive("1", "a.zip"), archive("1", "b.zip"), false],
    [folder("A"), folder("A"), true],
    [folder("A"), folder("B"), false],
    [file("/x"), file("/x"), true],
    [file("/x"), file("/y"), false],
    [summary, pack("1"), false],
  ])("%j vs %j", (a, b, same) => expect(panelEntriesMatch(a, b)).toBe(same));
});

describe("stack operations", () => {
  it("pushing a pack from the summary replaces the open branch and saves the clicked row", () => {
    const start = stackOf(archive("1"), pack("1"), summary);
    const summaryKey = start.stack[2].key;
    const change = push(start, 1, pack("2"), summary, 4);
    expect(types(change.state)).toEqual(["pack-detail:2", "summary"]);
    expect(change.removed).toEqual([start.stack[0].key, start.stack[1].key]);
    expect(change.state.saved.get(summaryKey)).toBe(4);
    expect(change.state.cursor).toBe(-1);
  });

  it("pushing what is already open changes nothing but still saves the cursor", () => {
    const start = { ...stackOf(pack("1"), summary), cursor: 2 };
    const again = push(start, 1, pack("1"), summary, 3);
    expect(again.inserted).toBe(false);
    expect(again.state.stack).toBe(start.stack);
    expect(again.state.saved.get(start.stack[1].key)).toBe(3);
    const deepest = push(start, 2, pack("1"));
    expect(deepest.inserted).toBe(false);
    expect(deepest.state.saved.get(start.stack[0].key)).toBe(2);
  });

  it("a folder replaces the folder open beside it; a file preview keeps the cursor", () => {
    const start = { ...stackOf(folder("A"), archive("1"), pack("1"), summary), cursor: 1 };
    const change = push(start, 1, folder("B"), archive("1"), 0);
    expect(change.state.stack.map((k) => k.entry)).toEqual([
      folder("B"),
      archive("1"),
      pack("1"),
      summary,
    ]);
    const preview = push({ ...change.state, cursor: 5 }, 2, file("/x"), folder("B"));
    expect(preview.state.cursor).toBe(5);
    expect(focusedPanelKey(preview.state.stack)).toBe(change.state.stack[0].key);
  });

  it("without a source, an entry goes in front of its natural parent", () => {
    const change = push(stackOf(archive("1"), pack("1"), summary), 1, pack("3"));
    expect(types(change.state)).toEqual(["pack-detail:3", "summary"]);
    const loose = push(stackOf(pack("1"), summary), 2, folder("X"));
    expect(loose.state.stack).toHaveLength(3);
  });

  it("pop and popTo restore the saved highlight of the new deepest column", () => {
    let state = stackOf(summary);
    const summaryKey = state.stack[0].key;
    state = push({ ...state, cursor: 3 }, 1, pack("1"), summary).state;
    state = push(state, 2, archive("1"), pack("1"), 2).state;
    expect(highlightedIndex(state, summaryKey)).toBe(3);
    const back = pop(state).state;
    expect(back.cursor).toBe(2);
    expect(back.preview).toBeNull();
    const toSummary = popTo(state, 2).state;
    expect(types(toSummary)).toEqual(["summary"]);
    expect(toSummary.cursor).toBe(3);
    expect(toSummary.saved.size).toBe(0);
    expect(pop(toSummary).state).toBe(toSummary);
    expect(popTo(state, 0).state).toBe(state);
    expect(popTo(state, 3).state).toBe(state);
  });

  it("selecting a row in a parent column closes the columns in front of it", () => {
    let state = stackOf(summary);
    state = push(state, 1, pack("1"), summary, 1).state;
    state = push(state, 2, archive("1"), pack("1"), 0).state;
    const packKey = state.stack[1].key;
    const selected = select(state, packKey, 3).state;
    expect(types(selected)).toEqual(["pack-detail:1", "summary"]);
    expect(selected.cursor).toBe(3);
    expect(selected.saved.has(packKey)).toBe(false);
    expect(select(state, state.stack[0].key, 7).state.cursor).toBe(7);
  });

  it.each<[number, number, 1 | -1, number]>([
    [-1, 5, 1, 0],
    [-1, 5, -1, 4],
    [4, 5, 1, 4],
    [0, 5, -1, 0],
    [2, 5, 1, 3],
    [-1, 0, 1, -1],
  ])("cursor %i over %i rows, step %i → %i", (cursor, rows, step, next) =>
    expect(moveCursor(cursor, rows, step)).toBe(next),
  );
});

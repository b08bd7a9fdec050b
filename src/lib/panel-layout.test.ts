import { describe, expect, it } from "vitest";
import type { PanelEntry } from "./library-types";
import { computePanelWidths } from "./panel-layout";

const summary: PanelEntry = { type: "summary" };
const pack: PanelEntry = { type: "pack-detail", objectId: "1" };
const archive: PanelEntry = { type: "archive-contents", objectId: "1", fileName: "a.zip" };
const folder: PanelEntry = {
  type: "folder-contents",
  objectId: "1",
  fileName: "a.zip",
  folderPath: "STL",
};
const preview: PanelEntry = {
  type: "file-preview",
  source: { type: "standalone", filePath: "/x/a.stl", fileName: "a.stl", size: null },
};

type Row = [string, PanelEntry[], number, [number, string][], number, boolean];

describe("computePanelWidths", () => {
  it.each<Row>([
    ["summary alone", [summary], 1600, [[448, "natural"]], 448, false],
    [
      "pack and summary fit",
      [pack, summary],
      1600,
      [
        [480, "natural"],
        [448, "natural"],
      ],
      928,
      false,
    ],
    [
      "preview, pack and summary fit",
      [preview, pack, summary],
      1600,
      [
        [400, "natural"],
        [480, "natural"],
        [448, "natural"],
      ],
      1328,
      false,
    ],
    [
      "the middle column folds first",
      [preview, pack, summary],
      1300,
      [
        [400, "natural"],
        [36, "peek-strip"],
        [448, "natural"],
      ],
      884,
      false,
    ],
    [
      "folding stops once everything fits",
      [preview, folder, archive, pack, summary],
      1600,
      [
        [400, "natural"],
        [36, "peek-strip"],
        [36, "peek-strip"],
        [480, "natural"],
        [448, "natural"],
      ],
      1400,
      false,
    ],
    [
      "the root folds without a middle",
      [pack, summary],
      1000,
      [
        [480, "natural"],
        [36, "peek-strip"],
      ],
      516,
      false,
    ],
    [
      "exactly the usable width",
      [pack, summary],
      1006,
      [
        [480, "natural"],
        [448, "natural"],
      ],
      928,
      false,
    ],
    [
      "one pixel less",
      [pack, summary],
      1005,
      [
        [480, "natural"],
        [36, "peek-strip"],
      ],
      516,
      false,
    ],
    [
      "below the threshold",
      [pack, summary],
      960,
      [
        [882, "natural"],
        [0, "hidden"],
      ],
      882,
      true,
    ],
    ["a single column shrinks", [summary], 400, [[322, "natural"]], 322, false],
    ["never negative", [summary], 50, [[0, "natural"]], 0, false],
    ["nothing", [], 1600, [], 0, false],
  ])("%s", (_, entries, width, panels, total, replace) => {
    const layout = computePanelWidths(entries, width);
    expect(layout.panels.map((p) => [p.width, p.state])).toEqual(panels);
    expect(layout.panels.map((p) => p.index)).toEqual(panels.map((_, i) => i));
    expect(layout.totalWidth).toBe(total);
    expect(layout.replaceMode).toBe(replace);
  });

  it("switches to the deepest column alone when even the strips do not fit", () => {
    const entries = [pack, ...Array.from({ length: 12 }, () => archive)];
    const layout = computePanelWidths(entries, 900 + 78);
    expect(layout.replaceMode).toBe(true);
    expect(layout.totalWidth).toBe(900);
  });
});

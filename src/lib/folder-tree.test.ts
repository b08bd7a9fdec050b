import { describe, expect, it } from "vitest";
import {
  buildFolderTree,
  folderTreeOf,
  getFolderAtPath,
  sortedFiles,
  sortedFolderEntries,
} from "./folder-tree";
import { archiveListing } from "./library-types";
import type { ExtractedFile, FolderNode } from "./library-types";

const f = (path: string, size: number | null = 1): ExtractedFile => ({ path, size });

// The tree as plain data: folder names in order, file paths with sizes, counts.
function shape(node: FolderNode): unknown {
  return {
    files: node.files.map((file) => `${file.path}:${file.size}`),
    folders: Object.fromEntries([...node.folders].map(([name, child]) => [name, shape(child)])),
    count: node.totalFileCount,
  };
}

describe("buildFolderTree", () => {
  it.each<[string, ExtractedFile[], unknown]>([
    [
      "files of a nested archive collapse into it with their sizes summed",
      [f("Model.3mf/3D/3dmodel.model", 100), f("Model.3mf/Metadata/plate_1.png", 20), f("a.stl")],
      { files: ["a.stl:1", "Model.3mf:120"], folders: {}, count: 2 },
    ],
    [
      "an unknown first size makes the nested archive's size unknown",
      [f("X.zip/a", null), f("X.zip/b", 5)],
      { files: ["X.zip:null"], folders: {}, count: 1 },
    ],
    [
      "a later unknown size is skipped",
      [f("X.zip/b", 5), f("X.zip/a", null), f("X.zip/c", 2)],
      { files: ["X.zip:7"], folders: {}, count: 1 },
    ],
    [
      "a nested archive listed by itself passes through",
      [f("pack.zip", 9), f("b.stl")],
      { files: ["pack.zip:9", "b.stl:1"], folders: {}, count: 2 },
    ],
    [
      "junk is left out, but a junk prefix only counts at the start",
      [
        f("__MACOSX/._Model.stl"),
        f("__macosx"),
        f("STL/.DS_Store"),
        f("Sub/__MACOSX/a.stl"),
        f("Thumbs.db"),
        f("top.stl"),
      ],
      {
        files: ["top.stl:1"],
        folders: {
          Sub: {
            files: [],
            folders: { __MACOSX: { files: ["Sub/__MACOSX/a.stl:1"], folders: {}, count: 1 } },
            count: 1,
          },
        },
        count: 2,
      },
    ],
    [
      "nested wrappers are opened up",
      [f("Wrapper/Inner/a.stl"), f("Wrapper/Inner/B/b.stl")],
      {
        files: ["Wrapper/Inner/a.stl:1"],
        folders: { B: { files: ["Wrapper/Inner/B/b.stl:1"], folders: {}, count: 1 } },
        count: 2,
      },
    ],
    [
      "a file beside one folder keeps the root",
      [f("read.txt"), f("STL/a.stl")],
      {
        files: ["read.txt:1"],
        folders: { STL: { files: ["STL/a.stl:1"], folders: {}, count: 1 } },
        count: 2,
      },
    ],
    [
      "only junk gives an empty root",
      [f("__MACOSX/a"), f("desktop.ini")],
      { files: [], folders: {}, count: 0 },
    ],
    [
      "empty parts and empty paths",
      [f("/a//b.stl"), f("/"), f("")],
      { files: ["/a//b.stl:1"], folders: {}, count: 1 },
    ],
    [
      "duplicates are kept",
      [f("a.stl"), f("a.stl")],
      { files: ["a.stl:1", "a.stl:1"], folders: {}, count: 2 },
    ],
  ])("%s", (_, listing, expected) => expect(shape(buildFolderTree(listing))).toEqual(expected));

  it("finds folders by path and lists folders first, in collation order", () => {
    const root = buildFolderTree([
      f("b/1"),
      f("A/1"),
      f("a/1"),
      f("file9"),
      f("File10"),
      f("Models/STL/x.stl"),
    ]);
    expect(sortedFolderEntries(root).map(([name]) => name)).toEqual(["A", "a", "b", "Models"]);
    expect(sortedFiles(root).map((file) => file.path)).toEqual(["File10", "file9"]);
    expect(getFolderAtPath(root, "Models/STL")?.files).toEqual([f("Models/STL/x.stl")]);
    expect(getFolderAtPath(root, "/Models//STL/")).toBe(getFolderAtPath(root, "Models/STL"));
    expect(getFolderAtPath(root, "")).toBe(root);
    expect(getFolderAtPath(root, "Models/none")).toBeNull();
  });
});

describe("one tree per listing", () => {
  it("gives every column of an archive the same tree and sorted rows, and a new listing its own", () => {
    const kind = {
      type: "archive",
      contents: {
        status: "available",
        files: [
          { path: "A/b.stl", size: 1 },
          { path: "a.stl", size: 2 },
        ],
      },
    };
    const listing = archiveListing(kind);
    expect(archiveListing(kind)).toBe(listing);
    const tree = folderTreeOf(listing);
    expect(folderTreeOf(archiveListing(kind))).toBe(tree);
    expect(sortedFiles(tree)).toBe(sortedFiles(tree));
    expect(sortedFolderEntries(tree)).toBe(sortedFolderEntries(tree));
    // The same entries in a new answer: a listing of its own.
    const again = archiveListing(structuredClone(kind));
    expect(again).not.toBe(listing);
    expect(again).toEqual(listing);
    expect(folderTreeOf(again)).not.toBe(tree);
    expect(folderTreeOf(again)).toEqual(tree);
  });
});

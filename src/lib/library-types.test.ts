import { describe, expect, it } from "vitest";
import {
  archiveListing,
  ensureFileName,
  filePreviewType,
  fileTypeDescription,
  localFilePath,
  packTitle,
  safeName,
} from "./library-types";

// The same cases as the back end's layout table: a path the page computes must be the one the
// sync writes.
describe("safeName", () => {
  it.each([
    ["Acme: Minis / Set 1", "Acme_ Minis _ Set 1"],
    ["  Big   Pack  ", "Big Pack"],
    [".hidden", "hidden"],
    ["..", "_"],
    ["...", "_"],
    ["", "_"],
    [" \u3000  ", "_"],
    [" \t \n ", "_ _"],
    ["a.", "a."],
    ["a\tb", "a_b"],
    ["a\0b", "a_b"],
    ["a\x7fb", "a\x7fb"],
    ["a\u0085b", "a b"],
    ["x\u3000y", "x y"],
    ["../../etc/passwd", "_.._etc_passwd"],
    ["..\\..\\win", "_.._win"],
    ["Café ☕", "Café ☕"],
    ["bad\ud800byte", "bad\ufffdbyte"],
    ["a".repeat(200), "a".repeat(160)],
    ["a".repeat(159) + " bbb", "a".repeat(159) + " "],
    ["漢".repeat(100), "漢".repeat(85)],
    [".".repeat(170) + "x", "_"],
  ])("safeName(%j)", (input, expected) => expect(safeName(input)).toBe(expected));

  it("counts code points, not UTF-16 units", () => {
    expect(safeName("\u{1F409}".repeat(70))).toBe("\u{1F409}".repeat(63));
  });
});

describe("ensureFileName", () => {
  it.each([
    ["model.STL", "model.STL"],
    ["pack.tar.gz", "pack.tar.gz"],
    ["archive", "archive.zip"],
    ["notes.a", "notes.a.zip"],
    ["name.", "name..zip"],
    ["file.verylongext", "file.verylongext.zip"],
    ["name.tar_gz", "name.tar_gz.zip"],
    ["dir/name", "dir/name.zip"],
    ["dir.v2/name", "dir.v2/name.zip"],
    ["a\\b.c", "a\\b.c.zip"],
    ["   ", "download.zip"],
    ["", "download.zip"],
    [".stl", ".stl"],
    ["  x.12345678  ", "x.12345678"],
    ["x.123456789", "x.123456789.zip"],
    ["x.sté", "x.sté.zip"],
  ])("ensureFileName(%j)", (input, expected) => expect(ensureFileName(input)).toBe(expected));
});

describe("localFilePath", () => {
  it.each([
    [
      "D:/Lib",
      "Studio: North",
      "Castle Set (x5)",
      "Model",
      "D:/Lib/Studio_ North/Castle Set (x5)/Model.zip",
    ],
    ["/data/library", "", " ", "dir/name", "/data/library/_/_/dir_name.zip"],
    ["/data/library", "P", "K", ".stl", "/data/library/P/K/stl"],
    ["/data/library/", "P", "K", "f.stl", "/data/library/P/K/f.stl"],
  ])("in %j: %j / %j / %j", (sync, producer, pack, file, expected) =>
    expect(localFilePath(sync, producer, pack, file)).toBe(expected),
  );
});

describe("preview categories and type descriptions", () => {
  it.each([
    ["model.STL", "model-stl", "STL model"],
    ["part.obj", "model-obj", "OBJ model"],
    ["notes.", null, "File"],
    ["README", null, "File"],
    ["part.3mf", null, "3MF model"],
    ["scene.blend", null, "BLEND file"],
    ["guide.PDF", "pdf", "PDF document"],
    ["photo.jpeg", "image", "JPEG image"],
    ["print.gcode", "text", "G-code file"],
    ["mini.lys", null, "Lychee Slicer file"],
    ["a.toString", null, "TOSTRING file"],
    ["a.constructor", null, "CONSTRUCTOR file"],
  ])("%j", (name, category, description) => {
    expect(filePreviewType(name)).toBe(category);
    expect(fileTypeDescription(name)).toBe(description);
  });
});

describe("archiveListing", () => {
  const files = [{ path: "a.stl", size: 3 }];
  it.each([
    ["an available listing", { type: "archive", contents: { status: "available", files } }, files],
    ["a pending listing", { type: "archive", contents: { status: "pending" } }, []],
    ["not an archive", { type: "file", contents: { status: "available", files } }, []],
    ["not an object", "archive", []],
    [
      "entries without a size",
      { type: "archive", contents: { status: "available", files: [{ path: "b" }, { size: 1 }] } },
      [{ path: "b", size: null }],
    ],
  ])("%s", (_, kind, listing) => expect(archiveListing(kind as never)).toEqual(listing));
});

describe("packTitle", () => {
  it.each([
    ["the detail's name", { name: "Orc Warband", pack: "orc-warband" }, "Orc Warband"],
    ["no detail document", { name: "", pack: "Orc Warband" }, "Orc Warband"],
    ["a detail naming only spaces", { name: "  ", pack: "Orc Warband" }, "Orc Warband"],
  ])("%s", (_why, pack, title) => {
    expect(packTitle(pack)).toBe(title);
  });
});

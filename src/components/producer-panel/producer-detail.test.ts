import { describe, expect, it } from "vitest";
import type { JsonValue, ProducerDetailFile, ProducerDetailObject } from "../../lib/bindings";
import type { PanelEntry } from "../../lib/library-types";
import {
  archiveEntry,
  archiveOf,
  downloadedPathOf,
  indexGroups,
  isNavigable,
  previewOf,
} from "./producer-detail";

const listed = (...paths: string[]): JsonValue => ({
  type: "archive",
  contents: { status: "available", files: paths.map((path) => ({ path, size: 7 })) },
});
const PENDING_ARCHIVE: JsonValue = { type: "archive", contents: { status: "pending" } };
const MODEL: JsonValue = { type: "model" };

function detailFile(overrides: Partial<ProducerDetailFile> = {}): ProducerDetailFile {
  return {
    fileName: "Knight.zip",
    size: 100,
    updatedAt: null,
    kind: MODEL,
    download: { type: "direct", id: 1 },
    synced: true,
    localPath: "/sync/Acme/Knights/Knight.zip",
    objectId: "obj-1",
    numericObjectId: 1,
    producer: "Acme",
    pack: "Knights",
    ...overrides,
  };
}

function detailGroup(
  objectId: string,
  overrides: Partial<ProducerDetailObject> = {},
): ProducerDetailObject {
  return {
    objectId,
    name: `Pack ${objectId}`,
    pack: `Pack ${objectId}`,
    thumbnailUrl: null,
    totalSize: 100,
    fileCount: 1,
    syncedCount: 1,
    hidden: false,
    tags: ["fantasy"],
    files: [detailFile({ objectId, kind: listed("a.stl", "b.stl") })],
    ...overrides,
  };
}

describe("indexGroups", () => {
  // Each case: the second answer as a change of the first one's "b"; whether "b" keeps the
  // object of the first answer.
  it.each<[string, (b: ProducerDetailObject) => ProducerDetailObject, boolean]>([
    ["an equal copy", (b) => structuredClone(b), true],
    ["a count moved", (b) => ({ ...b, syncedCount: 0 }), false],
    ["a tag added", (b) => ({ ...b, tags: [...b.tags, "new"] }), false],
    ["a file downloaded", (b) => ({ ...b, files: [{ ...b.files[0]!, synced: false }] }), false],
    [
      "an entry deep in an archive's listing",
      (b) => ({ ...b, files: [{ ...b.files[0]!, kind: listed("a.stl", "c.stl") }] }),
      false,
    ],
    [
      "the download scheme",
      (b) => ({ ...b, files: [{ ...b.files[0]!, download: { type: "direct", id: 2 } }] }),
      false,
    ],
  ])("%s", (_, change, kept) => {
    const first = indexGroups([detailGroup("a"), detailGroup("b")]);
    const answer = [detailGroup("a"), change(detailGroup("b")), detailGroup("c")];
    const second = indexGroups(answer, first);

    expect(second.groups).toEqual(answer);
    expect(second.groups[0]).toBe(first.groups[0]);
    expect(second.groups[1] === first.groups[1]).toBe(kept);
    expect(second.groups[2]).toBe(answer[2]);
    expect(second.byId.get("b")).toBe(second.groups[1]);
  });

  it("keeps a pack whose members come in another order", () => {
    const before = detailGroup("b");
    const reordered = Object.fromEntries(
      Object.entries(structuredClone(before)).reverse(),
    ) as ProducerDetailObject;
    expect(indexGroups([reordered], indexGroups([before])).groups[0]).toBe(before);
  });

  it("finds the first pack of an id and no pack of an id not answered", () => {
    const first = detailGroup("a", { name: "first" });
    const index = indexGroups([first, detailGroup("a", { name: "second" })]);
    expect(index.groups).toHaveLength(2);
    expect(index.byId.get("a")).toBe(first);
    expect(index.byId.get("z")).toBeUndefined();
  });
});

describe("a pack's files by name", () => {
  const group = detailGroup("a", {
    files: [
      detailFile({ fileName: "notes.pdf", kind: MODEL, localPath: "/sync/notes.pdf" }),
      detailFile({ fileName: "Knight.zip", kind: listed("a.stl"), synced: false, localPath: null }),
    ],
  });

  it.each<[string, string, string | undefined, string | null]>([
    ["an archive not downloaded", "Knight.zip", "Knight.zip", null],
    ["a downloaded file that is not an archive", "notes.pdf", undefined, "/sync/notes.pdf"],
    ["a name the pack does not have", "other.zip", undefined, null],
  ])("%s", (_, name, archive, path) => {
    expect(archiveOf(group, name)?.fileName).toBe(archive);
    expect(downloadedPathOf(group, name)).toBe(path);
  });

  it("answers nothing for a pack not found", () => {
    expect(archiveOf(undefined, "Knight.zip")).toBeUndefined();
    expect(downloadedPathOf(undefined, "Knight.zip")).toBeNull();
  });
});

describe("previewOf", () => {
  const standalone = (file: ProducerDetailFile, filePath: string): PanelEntry => ({
    type: "file-preview",
    source: {
      type: "standalone",
      filePath,
      fileName: file.fileName,
      size: file.size,
      synced: file.synced,
      objectId: file.objectId,
    },
  });

  it.each<[string, ProducerDetailFile, PanelEntry | "standalone at its path"]>([
    [
      "a downloaded archive of several files opens its folders",
      detailFile({ kind: listed("a.stl", "b.stl") }),
      { type: "archive-contents", objectId: "obj-1", fileName: "Knight.zip" },
    ],
    [
      "a downloaded archive of one file under a folder, beside junk, previews it by its path",
      detailFile({ kind: listed("parts/Knight Bust.stl", "__MACOSX/parts/._Knight Bust.stl") }),
      {
        type: "file-preview",
        source: {
          type: "archived",
          archivePath: "/sync/Acme/Knights/Knight.zip",
          entryPath: "parts/Knight Bust.stl",
          producer: "Acme",
          objectName: "Knights",
          archiveFilename: "Knight.zip",
          fileName: "Knight Bust.stl",
          size: 7,
        },
      },
    ],
    [
      "a downloaded archive of one file at its top previews that file",
      detailFile({ kind: listed("Knight Bust.stl") }),
      {
        type: "file-preview",
        source: {
          type: "archived",
          archivePath: "/sync/Acme/Knights/Knight.zip",
          entryPath: "Knight Bust.stl",
          producer: "Acme",
          objectName: "Knights",
          archiveFilename: "Knight.zip",
          fileName: "Knight Bust.stl",
          size: 7,
        },
      },
    ],
    [
      "an archive not downloaded is previewed as a file",
      detailFile({ kind: listed("a.stl", "b.stl"), synced: false }),
      "standalone at its path",
    ],
    [
      "an archive whose listing is not known yet is previewed as a file",
      detailFile({ kind: PENDING_ARCHIVE }),
      "standalone at its path",
    ],
    ["a model is previewed", detailFile({ kind: MODEL }), "standalone at its path"],
  ])("%s", (_, file, expected) => {
    expect(previewOf(file, "/sync")).toEqual(
      expected === "standalone at its path" ? standalone(file, file.localPath!) : expected,
    );
  });

  it("places a file not downloaded where the sync will put it", () => {
    const file = detailFile({ fileName: "Knight: Bust", synced: false, localPath: null });
    expect(previewOf(file, "/home/me/Library/")).toEqual(
      standalone(file, "/home/me/Library/Acme/Knights/Knight_ Bust.zip"),
    );
  });

  it("is an archive's own column for a listed archive", () => {
    const file = detailFile({ kind: listed("a.stl", "b.stl") });
    expect(isNavigable(file)).toBe(true);
    expect(previewOf(file, "/sync")).toEqual(archiveEntry(file));
  });
});

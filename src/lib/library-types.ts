// The library's shapes as the page uses them, and the path rules the sync uses to place a file,
// so the page can name where an unsynced file will land.
import type { JsonValue } from "./bindings";

/** One entry of an archive's listing: its path inside the archive and its size when known. */
export interface ExtractedFile {
  path: string;
  size: number | null;
}

export interface FolderNode {
  readonly folders: ReadonlyMap<string, FolderNode>;
  readonly files: readonly ExtractedFile[];
  readonly totalFileCount: number;
}

export type FilePreviewSource =
  | {
      type: "archived";
      archivePath: string;
      entryPath: string;
      producer: string;
      objectName: string;
      archiveFilename: string;
      fileName: string;
      size: number | null;
    }
  | {
      type: "standalone";
      filePath: string;
      fileName: string;
      size: number | null;
      synced?: boolean;
      objectId?: string;
    };

export type PanelEntry =
  | { type: "summary" }
  | { type: "pack-detail"; objectId: string }
  | { type: "archive-contents"; objectId: string; fileName: string }
  | { type: "folder-contents"; objectId: string; fileName: string; folderPath: string }
  | { type: "file-preview"; source: FilePreviewSource };

// Stored documents, as the catalog keeps them (compact JSON, members sorted by name).
export interface ObjectImage {
  thumbnailUrl?: string | null;
  url?: string | null;
  [key: string]: JsonValue | undefined;
}

export interface ObjectDetail {
  description?: JsonValue;
  designer?: JsonValue;
  price?: JsonValue;
  images?: JsonValue;
  tags?: JsonValue;
  [key: string]: JsonValue | undefined;
}

export type ArchiveContents =
  | { status: "available"; files: ExtractedFile[] }
  | { status: "pending" }
  | { status: "failed"; error?: string }
  | { status: string; files?: ExtractedFile[] };

export type FileKind = { type: "archive"; contents?: ArchiveContents } | { type: string };

export type DownloadScheme = { [key: string]: JsonValue };

export interface DownloadableEntry {
  download: DownloadScheme;
  fileName: string;
  kind: FileKind;
  size: number | null;
  updatedAt?: string | null;
}

export type LibraryIndex = { [key: string]: JsonValue };

/** A file kind is an archive when its JSON is an object whose "type" is "archive". */
export function isArchiveKind(kind: JsonValue): boolean {
  return isObject(kind) && kind.type === "archive";
}

const listings = new WeakMap<object, readonly ExtractedFile[]>();

/**
 * The archive's listing when it is known ("available"), else the empty list. The same array for
 * the same kind object, so whatever is built from a listing (its folder tree) is built once.
 */
export function archiveListing(kind: JsonValue): readonly ExtractedFile[] {
  if (!isObject(kind)) return [];
  let listing = listings.get(kind);
  if (!listing) {
    listing = readListing(kind);
    listings.set(kind, listing);
  }
  return listing;
}

function readListing(kind: Record<string, JsonValue>): ExtractedFile[] {
  if (kind.type !== "archive") return [];
  const contents = kind.contents;
  if (!isObject(contents) || contents.status !== "available" || !Array.isArray(contents.files))
    return [];
  return contents.files.flatMap((file) =>
    isObject(file) && typeof file.path === "string"
      ? [{ path: file.path, size: typeof file.size === "number" ? file.size : null }]
      : [],
  );
}

function isObject(value: unknown): value is { [key: string]: JsonValue } {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

// ---- Where the sync puts a file. These follow the back end's layout rules code point for code
// point (the same table of cases tests both), or the page would name a path the sync never writes.

const MAX_SEGMENT_CHARS = 160;
// The longest name most file systems accept, in UTF-8 bytes.
const MAX_SEGMENT_BYTES = 255;

function isWhiteSpace(c: number): boolean {
  return (
    (c >= 0x09 && c <= 0x0d) ||
    c === 0x20 ||
    c === 0x85 ||
    c === 0xa0 ||
    c === 0x1680 ||
    (c >= 0x2000 && c <= 0x200a) ||
    c === 0x2028 ||
    c === 0x2029 ||
    c === 0x202f ||
    c === 0x205f ||
    c === 0x3000
  );
}

const LONE_SURROGATE = /[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(?<![\uD800-\uDBFF])[\uDC00-\uDFFF]/g;

const FORBIDDEN = new Set(['"', "*", "/", ":", "<", ">", "?", "\\", "|"]);

function utf8Length(c: number): number {
  return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
}

/** A name made safe as one folder or file name: never empty, never a dot name, never a path. */
export function safeName(name: string): string {
  // Lone surrogates become U+FFFD, as the back end decodes invalid UTF-8.
  const wellFormed = name.replace(LONE_SURROGATE, "\uFFFD");
  const chars = Array.from(wellFormed, (ch) =>
    FORBIDDEN.has(ch) || ch.codePointAt(0)! < 0x20 ? "_" : ch,
  );
  const joined: string[] = [];
  let pendingSpace = false;
  for (const ch of chars) {
    if (isWhiteSpace(ch.codePointAt(0)!)) {
      pendingSpace = joined.length > 0;
      continue;
    }
    if (pendingSpace) joined.push(" ");
    pendingSpace = false;
    joined.push(ch);
  }
  const cut = joined.slice(0, MAX_SEGMENT_CHARS);
  let bytes = 0;
  let keep = 0;
  while (keep < cut.length && bytes + utf8Length(cut[keep].codePointAt(0)!) <= MAX_SEGMENT_BYTES) {
    bytes += utf8Length(cut[keep].codePointAt(0)!);
    keep += 1;
  }
  const kept = cut.slice(0, keep).join("");
  const firstNonDot = kept.search(/[^.]/);
  return firstNonDot < 0 ? "_" : kept.slice(firstNonDot);
}

/** A downloadable's file name with ".zip" added when it has no plausible extension. */
export function ensureFileName(fileName: string): string {
  const chars = Array.from(fileName);
  let begin = 0;
  let end = chars.length;
  while (begin < end && isWhiteSpace(chars[begin].codePointAt(0)!)) begin += 1;
  while (end > begin && isWhiteSpace(chars[end - 1].codePointAt(0)!)) end -= 1;
  const trimmed = chars.slice(begin, end);
  if (trimmed.length === 0) return "download.zip";
  const name = trimmed.join("");
  let last = -1;
  for (let i = trimmed.length - 1; i >= 0; i -= 1) {
    if (trimmed[i] === "." || trimmed[i] === "/" || trimmed[i] === "\\") {
      last = i;
      break;
    }
  }
  if (last >= 0 && trimmed[last] === ".") {
    const extension = trimmed.slice(last + 1);
    if (
      extension.length >= 2 &&
      extension.length <= 8 &&
      extension.every((ch) => /^[0-9A-Za-z]$/.test(ch))
    )
      return name;
  }
  return `${name}.zip`;
}

/** Where the sync places a pack's file inside the sync folder. */
export function localFilePath(
  syncDir: string,
  producer: string,
  pack: string,
  fileName: string,
): string {
  const base = syncDir.replace(/\/+$/, "");
  return `${base}/${safeName(producer)}/${safeName(pack)}/${safeName(ensureFileName(fileName))}`;
}

/** A pack's folder inside the sync folder. */
export function packFolderPath(syncDir: string, producer: string, pack: string): string {
  return `${syncDir.replace(/\/+$/, "")}/${safeName(producer)}/${safeName(pack)}`;
}

// ---- Preview categories.

export type FilePreviewCategory = "text" | "pdf" | "model-stl" | "model-obj" | "image";

export const EXTENSION_TO_PREVIEW: Readonly<Record<string, FilePreviewCategory>> = {
  txt: "text",
  md: "text",
  csv: "text",
  gcode: "text",
  cfg: "text",
  ini: "text",
  log: "text",
  json: "text",
  xml: "text",
  pdf: "pdf",
  stl: "model-stl",
  obj: "model-obj",
  png: "image",
  jpg: "image",
  jpeg: "image",
  webp: "image",
  gif: "image",
};

const TYPE_DESCRIPTIONS: Readonly<Record<string, string>> = {
  png: "PNG image",
  jpg: "JPEG image",
  jpeg: "JPEG image",
  webp: "WebP image",
  gif: "GIF image",
  stl: "STL model",
  obj: "OBJ model",
  "3mf": "3MF model",
  lys: "Lychee Slicer file",
  lyt: "Lychee Slicer file",
  pdf: "PDF document",
  zip: "ZIP archive",
  rar: "RAR archive",
  gcode: "G-code file",
  txt: "Text file",
  md: "Markdown file",
  csv: "CSV file",
  cfg: "Configuration file",
  ini: "INI file",
  log: "Log file",
  json: "JSON file",
  xml: "XML file",
};

function extensionOf(fileName: string): string | null {
  const dot = fileName.lastIndexOf(".");
  if (dot < 0 || dot === fileName.length - 1) return null;
  return fileName.slice(dot + 1).toLowerCase();
}

export function filePreviewType(fileName: string): FilePreviewCategory | null {
  const extension = extensionOf(fileName);
  if (extension === null || !Object.hasOwn(EXTENSION_TO_PREVIEW, extension)) return null;
  return EXTENSION_TO_PREVIEW[extension];
}

export function fileTypeDescription(fileName: string): string {
  const extension = extensionOf(fileName);
  if (extension === null) return "File";
  if (Object.hasOwn(TYPE_DESCRIPTIONS, extension)) return TYPE_DESCRIPTIONS[extension];
  return `${extension.toUpperCase()} file`;
}

/** The last "/"-separated part of a path. */
export function lastSegment(path: string): string {
  return path.slice(path.lastIndexOf("/") + 1);
}

/**
 * What a pack is called on screen: the name of its detail document, or, when that document is
 * missing or names nothing, the pack name its files were listed under.
 */
export function packTitle(pack: { name: string; pack: string }): string {
  return pack.name.trim() !== "" ? pack.name : pack.pack;
}

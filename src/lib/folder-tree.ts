// An archive's listing as a tree of folders. Files inside nested archives (a .3mf is a ZIP too)
// collapse into the nested archive, operating-system clutter is left out, and wrapper folders
// that hold everything are opened up, so the tree starts where the content does.
import type { ExtractedFile, FolderNode } from "./library-types";

export const JUNK_FILENAMES = ["thumbs.db", ".ds_store", "desktop.ini"] as const;
export const JUNK_PREFIXES = ["__macosx/"] as const;
export const NESTED_ARCHIVE_EXTENSIONS = [".3mf", ".amf", ".zip", ".rar", ".7z"] as const;

interface MutableNode {
  folders: Map<string, MutableNode>;
  files: ExtractedFile[];
  totalFileCount: number;
}

function isNestedArchive(part: string): boolean {
  const dot = part.lastIndexOf(".");
  return (
    dot >= 0 &&
    (NESTED_ARCHIVE_EXTENSIONS as readonly string[]).includes(part.slice(dot).toLowerCase())
  );
}

const NESTED_ARCHIVE_FOLDERS = NESTED_ARCHIVE_EXTENSIONS.map((extension) => `${extension}/`);

// Whether some part of the path before its last is a nested archive.
function insideNestedArchive(path: string): boolean {
  const lower = path.toLowerCase();
  return NESTED_ARCHIVE_FOLDERS.some((folder) => lower.includes(folder));
}

export function collapseNestedArchives(files: readonly ExtractedFile[]): ExtractedFile[] {
  const passed: ExtractedFile[] = [];
  const collapsed = new Map<string, number | null>();
  for (const file of files) {
    // Most paths name no archive inside another: they pass without being cut into parts.
    if (!insideNestedArchive(file.path)) {
      passed.push(file);
      continue;
    }
    const parts = file.path.split("/");
    const nested = parts.findIndex(isNestedArchive);
    if (nested < 0 || nested === parts.length - 1) {
      passed.push(file);
      continue;
    }
    const path = parts.slice(0, nested + 1).join("/");
    if (!collapsed.has(path)) {
      collapsed.set(path, file.size);
      continue;
    }
    const running = collapsed.get(path)!;
    if (running !== null && file.size !== null) collapsed.set(path, running + file.size);
  }
  return [...passed, ...Array.from(collapsed, ([path, size]) => ({ path, size }))];
}

export function isJunkEntry(path: string): boolean {
  const lower = path.toLowerCase();
  if (JUNK_PREFIXES.some((prefix) => lower.startsWith(prefix)) || lower === "__macosx") return true;
  const name = lower.slice(lower.lastIndexOf("/") + 1);
  return (JUNK_FILENAMES as readonly string[]).includes(name);
}

function emptyNode(): MutableNode {
  return { folders: new Map(), files: [], totalFileCount: 0 };
}

function countFiles(node: MutableNode): number {
  let total = node.files.length;
  for (const folder of node.folders.values()) total += countFiles(folder);
  node.totalFileCount = total;
  return total;
}

export function buildFolderTree(files: readonly ExtractedFile[]): FolderNode {
  let root = emptyNode();
  for (const file of collapseNestedArchives(files)) {
    if (isJunkEntry(file.path)) continue;
    const parts = file.path.split("/").filter((part) => part !== "");
    if (parts.length === 0) continue;
    let node = root;
    for (const part of parts.slice(0, -1)) {
      let next = node.folders.get(part);
      if (!next) {
        next = emptyNode();
        node.folders.set(part, next);
      }
      node = next;
    }
    node.files.push(file);
  }
  while (root.folders.size === 1 && root.files.length === 0)
    root = root.folders.values().next().value!;
  countFiles(root);
  return root;
}

const trees = new WeakMap<readonly ExtractedFile[], FolderNode>();

// The tree of one listing, built once however many columns, previews and key presses ask for it.
// A listing is the same array for as long as its archive's entry in the producer's detail is.
export function folderTreeOf(files: readonly ExtractedFile[]): FolderNode {
  let tree = trees.get(files);
  if (!tree) {
    tree = buildFolderTree(files);
    trees.set(files, tree);
  }
  return tree;
}

export function getFolderAtPath(root: FolderNode, folderPath: string): FolderNode | null {
  let node: FolderNode | undefined = root;
  for (const part of folderPath.split("/")) {
    if (part === "") continue;
    node = node.folders.get(part);
    if (!node) return null;
  }
  return node;
}

const collator = new Intl.Collator(undefined, { sensitivity: "base" });

function fileName(file: ExtractedFile): string {
  return file.path.slice(file.path.lastIndexOf("/") + 1);
}

const sortedFolders = new WeakMap<FolderNode, readonly [string, FolderNode][]>();
const sortedFileLists = new WeakMap<FolderNode, readonly ExtractedFile[]>();

// Array.prototype.sort is stable, so names that compare equal keep the tree's order. Each
// folder is sorted once: a folder of 100,000 files takes a noticeable time to sort.
export function sortedFolderEntries(node: FolderNode): readonly [string, FolderNode][] {
  let sorted = sortedFolders.get(node);
  if (!sorted) {
    sorted = [...node.folders.entries()].sort(([a], [b]) => collator.compare(a, b));
    sortedFolders.set(node, sorted);
  }
  return sorted;
}

export function sortedFiles(node: FolderNode): readonly ExtractedFile[] {
  let sorted = sortedFileLists.get(node);
  if (!sorted) {
    // Each name cut out once, not twice for every comparison.
    const named = node.files.map((file, i) => ({ name: fileName(file), i }));
    named.sort((a, b) => collator.compare(a.name, b.name) || a.i - b.i);
    sorted = named.map(({ i }) => node.files[i]!);
    sortedFileLists.set(node, sorted);
  }
  return sorted;
}

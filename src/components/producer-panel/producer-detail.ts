// The producer panel's reading of a producer's detail answer: which packs are complete, which
// files open as archives, what a file's preview column is, and the packs indexed by object.
import type { ProducerDetailFile, ProducerDetailObject } from "../../lib/bindings";
import { folderTreeOf } from "../../lib/folder-tree";
import { jsonEqual } from "../../lib/json-equal";
import {
  archiveListing,
  isArchiveKind,
  lastSegment,
  localFilePath,
  type PanelEntry,
} from "../../lib/library-types";

export const SYNC_IN_PROGRESS = "Sync in progress";

export function isFullySynced(group: ProducerDetailObject): boolean {
  return group.syncedCount === group.fileCount;
}

// A downloaded archive whose listing is known opens as its folders; any other file is previewed.
export function isNavigable(file: ProducerDetailFile): boolean {
  return isArchiveKind(file.kind) && file.synced && archiveListing(file.kind).length > 0;
}

export interface GroupIndex {
  readonly groups: readonly ProducerDetailObject[];
  /** The first pack of each object id. */
  readonly byId: ReadonlyMap<string, ProducerDetailObject>;
}

export const NO_GROUPS: GroupIndex = { groups: [], byId: new Map() };

// By content: a refetch answers new objects for every pack, changed or not.
export function sameGroup(a: ProducerDetailObject, b: ProducerDetailObject): boolean {
  return jsonEqual(a, b);
}

// The packs of an answer, each looked up once by its object id. A pack whose data did not change
// since `previous` is that earlier object, so whatever was drawn from it (its row, the folder tree
// of its archives) stays as it is across refetches.
export function indexGroups(
  answer: readonly ProducerDetailObject[],
  previous: GroupIndex = NO_GROUPS,
): GroupIndex {
  const byId = new Map<string, ProducerDetailObject>();
  const groups = answer.map((group) => {
    const before = previous.byId.get(group.objectId);
    const kept = before && sameGroup(before, group) ? before : group;
    if (!byId.has(kept.objectId)) byId.set(kept.objectId, kept);
    return kept;
  });
  return { groups, byId };
}

// The archive of a pack by its file name, and where it was downloaded to.
export function archiveOf(
  group: ProducerDetailObject | undefined,
  fileName: string,
): ProducerDetailFile | undefined {
  return group?.files.find((f) => f.fileName === fileName && isArchiveKind(f.kind));
}

export function downloadedPathOf(
  group: ProducerDetailObject | undefined,
  fileName: string,
): string | null {
  return group?.files.find((f) => f.fileName === fileName && f.synced)?.localPath ?? null;
}

// The column an archive opens: its folders, or straight the preview of the one file it holds.
export function archiveEntry(file: ProducerDetailFile): PanelEntry {
  const tree = folderTreeOf(archiveListing(file.kind));
  if (tree.totalFileCount === 1 && tree.folders.size === 0) {
    const only = tree.files[0]!;
    return {
      type: "file-preview",
      source: {
        type: "archived",
        archivePath: file.localPath ?? "",
        entryPath: only.path,
        producer: file.producer,
        objectName: file.pack,
        archiveFilename: file.fileName,
        fileName: lastSegment(only.path),
        size: only.size,
      },
    };
  }
  return { type: "archive-contents", objectId: file.objectId, fileName: file.fileName };
}

// The column a pack's file opens beside the list: a listed archive's own column, else the file's
// preview at the place it has (or will have) in the sync folder.
export function previewOf(file: ProducerDetailFile, syncDir: string): PanelEntry {
  if (isNavigable(file)) return archiveEntry(file);
  return {
    type: "file-preview",
    source: {
      type: "standalone",
      filePath: file.localPath ?? localFilePath(syncDir, file.producer, file.pack, file.fileName),
      fileName: file.fileName,
      size: file.size,
      synced: file.synced,
      objectId: file.objectId,
    },
  };
}

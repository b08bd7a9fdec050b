// Why a sync folder cannot be used, in words: the answers of the folder checks turned into the
// text shown where syncing is not offered, and on the setup screen.

export function rootReasonMessage(reason: string | null, syncDir: string): string | null {
  switch (reason) {
    case "missing_sync_dir":
      return "Set a sync directory in Settings before syncing.";
    case "sync_dir_missing":
      return `${syncDir} is not accessible. Mount the volume and retry.`;
    case "sync_dir_not_directory":
      return `${syncDir} is not a directory.`;
    case "sync_dir_unreadable":
      return `${syncDir} is not readable. Check permissions and retry.`;
    case "sync_dir_unwritable":
      return `${syncDir} cannot be written to, so the library's catalog cannot be kept there. Check permissions or choose another folder.`;
    case "sync_dir_mismatch":
      return "Configured sync directory mismatch. Reload settings and retry.";
    default:
      return null;
  }
}

// The address at which the page reads a file of the sync folder (a synced file or an extracted
// entry) through the shell's asset scheme. Files outside the configured sync folder are refused.
export function convertFileSrc(path: string): string {
  return `asset://localhost/${encodeURIComponent(path)}`;
}

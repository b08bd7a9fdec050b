// The address at which the page reads a file of the sync folder (a synced file or an extracted
// entry) through the shell's asset scheme. Files outside the configured sync folder are refused.
export function convertFileSrc(path: string): string {
  // A stand-in bridge outside the application names an origin of its own that serves the files.
  const origin = window.__quillbox?.assetOrigin ?? "asset://localhost";
  return `${origin}/${encodeURIComponent(path)}`;
}

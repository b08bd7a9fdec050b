// Paths as the shell sees them: the user's home folder and the platform's way of joining, from
// the shell's path service, and the "~" form the settings show.
import { invoke } from "./bridge";

export const homeDir = () => invoke<string>("plugin:path|home_dir");
export const joinPath = (...paths: string[]) => invoke<string>("plugin:path|join", { paths });

// Only "/" counts as a separator, so a path written with "\" is shortened only when it is the
// home folder itself.
export function abbreviatePath(path: string, home: string): string {
  const prefix = home.endsWith("/") ? home : `${home}/`;
  if (path.startsWith(prefix)) return `~/${path.slice(prefix.length)}`;
  if (path === home || path === prefix.slice(0, -1)) return "~";
  return path;
}

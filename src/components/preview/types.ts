import type { Accessor } from "solid-js";
import type { FilePreviewSource } from "../../lib/library-types";

/** Where the file panel stands in making its file loadable. */
export type ResolvedFile =
  | { status: "idle" }
  | { status: "loading" }
  | { status: "resolved"; src: string; rawPath: string }
  | { status: "error"; message?: string };

export interface PreviewSubComponentProps {
  source: FilePreviewSource;
  fileState: Accessor<ResolvedFile>;
}

/** The file's bytes from the asset scheme; an answer that is not ok is a failure, never content. */
export async function fetchBytes(src: string): Promise<ArrayBuffer> {
  const response = await fetch(src);
  if (!response.ok) throw new Error(`asset answered ${response.status}`);
  return response.arrayBuffer();
}

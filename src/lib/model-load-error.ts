// Why a model preview failed, in the words the preview shows. Kept apart from the viewer so the
// panel can word a failure without loading three.js.

export type ModelLoadFailure = "read" | "parse" | "empty" | "graphics";

/**
 * A model that cannot be shown: its bytes could not be read ("read"), are no model of its format
 * ("parse"), hold no triangle ("empty"), or the page has no WebGL to draw them with ("graphics").
 */
export class ModelLoadError extends Error {
  constructor(
    readonly code: ModelLoadFailure,
    message: string,
  ) {
    super(message);
    this.name = "ModelLoadError";
  }
}

/** "Could not load model: <reason>" for any failure of loading a model of `format`. */
export function modelLoadFailureText(error: unknown, format: string): string {
  const detail = error instanceof Error ? error.message : String(error);
  if (!(error instanceof ModelLoadError)) return `Could not load model (${detail})`;
  const upper = format.toUpperCase();
  const reason = (() => {
    switch (error.code) {
      case "read":
        return "the file could not be read";
      case "parse":
        return `not a readable ${upper} file`;
      case "empty":
        return `no triangles in the ${upper} file`;
      case "graphics":
        return "WebGL is not available";
      default: {
        const never: never = error.code;
        return never;
      }
    }
  })();
  return detail === ""
    ? `Could not load model: ${reason}`
    : `Could not load model: ${reason} (${detail})`;
}

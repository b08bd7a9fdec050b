import { describe, expect, it } from "vitest";
import { ModelLoadError, modelLoadFailureText } from "./model-load-error";

describe("modelLoadFailureText", () => {
  it.each([
    [
      "a read failure",
      new ModelLoadError("read", "asset answered 404"),
      "stl",
      "Could not load model: the file could not be read (asset answered 404)",
    ],
    [
      "a parse error",
      new ModelLoadError("parse", "Unexpected line: 'x'"),
      "obj",
      "Could not load model: not a readable OBJ file (Unexpected line: 'x')",
    ],
    [
      "no triangles",
      new ModelLoadError("empty", ""),
      "stl",
      "Could not load model: no triangles in the STL file",
    ],
    [
      "no WebGL",
      new ModelLoadError("graphics", "Error creating WebGL context."),
      "stl",
      "Could not load model: WebGL is not available (Error creating WebGL context.)",
    ],
    ["anything else", new TypeError("boom"), "stl", "Could not load model (boom)"],
  ])("%s", (_why, error, format, text) => {
    expect(modelLoadFailureText(error, format)).toBe(text);
  });
});

import { describe, expect, it } from "vitest";
import type { JsonValue } from "./bindings";
import { jsonEqual } from "./json-equal";

describe("jsonEqual", () => {
  it.each<[string, JsonValue | undefined, JsonValue | undefined, boolean]>([
    ["the same scalar", 3, 3, true],
    ["two scalars", 3, "3", false],
    ["null and an object", null, {}, false],
    ["null and null", null, null, true],
    ["members in another order", { a: 1, b: [2, { c: 3 }] }, { b: [2, { c: 3 }], a: 1 }, true],
    ["a nested difference", { a: [1, { c: 3 }] }, { a: [1, { c: 4 }] }, false],
    ["an array and an object", [], {}, false],
    ["arrays of other lengths", [1, 2], [1], false],
    ["an array in another order", [1, 2], [2, 1], false],
    ["a member more", { a: 1 }, { a: 1, b: 2 }, false],
    ["a member less", { a: 1, b: 2 }, { a: 1 }, false],
    ["an undefined member and none", { a: 1, b: undefined }, { a: 1 }, true],
    ["a null member and none", { a: null }, {}, false],
    ["a member named like a property of every object", { toString: "x" }, {}, false],
    ["undefined and null", undefined, null, false],
  ])("%s", (_, a, b, equal) => {
    expect(jsonEqual(a, b)).toBe(equal);
    expect(jsonEqual(b, a)).toBe(equal);
  });
});

// Equality of two JSON values by content: the order of an object's members does not matter, a
// member whose value is undefined counts as absent (as it would once written out), and nothing is
// serialised, so two large equal values are compared without building their texts.
import type { JsonValue } from "./bindings";

type JsonObject = { [key in string]?: JsonValue };

export function jsonEqual(a: JsonValue | undefined, b: JsonValue | undefined): boolean {
  if (a === b) return true;
  if (a === null || b === null || typeof a !== "object" || typeof b !== "object") return false;
  if (Array.isArray(a) || Array.isArray(b)) {
    if (!Array.isArray(a) || !Array.isArray(b) || a.length !== b.length) return false;
    return a.every((item, i) => jsonEqual(item, b[i]));
  }
  return definedMembersEqual(a, b) === definedMemberCount(b);
}

// How many defined members of `a` equal those of `b`, or -1 at the first that does not.
function definedMembersEqual(a: JsonObject, b: JsonObject): number {
  let count = 0;
  for (const key of Object.keys(a)) {
    const value = a[key];
    if (value === undefined) continue;
    if (!Object.hasOwn(b, key) || !jsonEqual(value, b[key])) return -1;
    count++;
  }
  return count;
}

function definedMemberCount(object: JsonObject): number {
  let count = 0;
  for (const key of Object.keys(object)) if (object[key] !== undefined) count++;
  return count;
}

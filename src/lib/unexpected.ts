// The end of a switch over one of the generated unions. Its `never` parameter makes the compiler
// refuse a switch that leaves a member out; at run time a value outside the union (from a back end
// of another build) is reported and the switch's caller carries on without it.
import { reportError } from "./errors";

export function reportUnexpected(value: never, what: string): void {
  reportError(`unexpected ${what}`, value);
}

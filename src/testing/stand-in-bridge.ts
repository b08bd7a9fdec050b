// A scriptable stand-in for the shell's bridge, for tests that run the page's modules without the
// application.
import { receive } from "../lib/bridge";

export interface StandInCall {
  command: string;
  args: Record<string, unknown>;
}

export type Answer = (call: StandInCall) => unknown;

export interface StandInBridge {
  calls: StandInCall[];
  // Answers by command name; a function answers each call, an Error rejects it as a bridge
  // failure, `reject(value)` as the command's error value.
  answers: Record<string, unknown>;
  emit(event: string, payload: unknown): void;
}

export const reject = (value: unknown) => ({ __reject: value });

export function installStandInBridge(answers: Record<string, unknown> = {}): StandInBridge {
  const bridge: StandInBridge = {
    calls: [],
    answers,
    emit(event, payload) {
      receive({
        "0": { head: JSON.stringify({ kind: "event", event }), body: JSON.stringify(payload) },
      });
    },
  };
  window.__quillbox = {
    invoke(command, args) {
      const call = { command, args };
      bridge.calls.push(call);
      if (!(command in bridge.answers)) return Promise.reject(`command ${command} not found`);
      let answer = bridge.answers[command];
      if (typeof answer === "function") answer = (answer as Answer)(call);
      if (answer instanceof Promise) return answer;
      if (answer instanceof Error) return Promise.reject(answer);
      if (answer && typeof answer === "object" && "__reject" in answer) {
        return Promise.reject((answer as { __reject: unknown }).__reject);
      }
      return Promise.resolve(answer);
    },
  };
  return bridge;
}

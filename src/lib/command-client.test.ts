import { afterEach, describe, expect, it, vi } from "vitest";
import { commands } from "./bindings";
import { CommandFailure, unwrapResult } from "./command-client";

describe("unwrapResult", () => {
  it("returns the data of a success, null included", () => {
    expect(unwrapResult({ status: "ok", data: [1, 2] })).toEqual([1, 2]);
    expect(unwrapResult({ status: "ok", data: null })).toBeNull();
  });

  it.each([
    // what reaches the screen is words, never the raw JSON of the value
    ["a text", "disk full", "disk full"],
    ["a known code", "no_catalog", "the sync folder has no catalog yet"],
    [
      "a filter error",
      { InvalidFilter: "unauthorized_sync_dir" },
      "the filter could not be used: the sync folder is not the configured one",
    ],
    [
      "a database error",
      { Database: "no_catalog" },
      "the library could not be read: the sync folder has no catalog yet",
    ],
    ["a run error", { code: "cancelled", message: "run cancelled" }, "run cancelled"],
    ["an object of another shape", { a: 1, b: [2] }, "an unexpected error"],
    ["a number", 42, "42"],
    ["null", null, "null"],
  ])("throws a CommandFailure for %s", (_, value, message) => {
    let thrown: unknown;
    try {
      unwrapResult({ status: "error", error: value });
    } catch (error) {
      thrown = error;
    }
    expect(thrown).toBeInstanceOf(CommandFailure);
    expect(thrown).toBeInstanceOf(Error);
    const error = thrown as CommandFailure;
    expect(error.name).toBe("CommandFailure");
    expect(error.message).toBe(message);
    expect(error.cause).toBe(value);
  });
});

describe("commands through the stand-in bridge", () => {
  afterEach(() => {
    delete window.__quillbox;
  });

  it("sends setObjectHidden's object id as a number and rejects a failed command once unwrapped", async () => {
    const calls: unknown[] = [];
    window.__quillbox = {
      invoke: (command, args) => {
        calls.push({ command, args });
        return command === "library_stats" ? Promise.reject("no_catalog") : Promise.resolve(null);
      },
    };
    expect(unwrapResult(await commands.setObjectHidden("/lib", 1234, true))).toBeNull();
    expect(calls[0]).toEqual({
      command: "set_object_hidden",
      args: { syncDir: "/lib", objectId: 1234, hidden: true },
    });
    await expect(commands.libraryStats("/lib").then(unwrapResult)).rejects.toThrow(
      new CommandFailure("no_catalog"),
    );
  });
});

describe("listenGlobal", () => {
  it("passes payloads until stopped, also when stopped before the registration completed", async () => {
    vi.resetModules();
    window.__QUILLBOX_NATIVE__ = true;
    const client = await import("./command-client");
    const deliver = (body: string) =>
      window.__quillbox?.receive?.({
        "0": { head: JSON.stringify({ kind: "event", event: "updater-status-changed" }), body },
      });

    const seen: unknown[] = [];
    const stop = client.listenGlobal("updater-status-changed", (p) => seen.push(p));
    const stoppedAtOnce = client.listenGlobal("updater-status-changed", () => seen.push("late"));
    stoppedAtOnce();
    deliver('{"status":"checking"}');
    stop();
    await Promise.resolve();
    deliver('{"status":"idle"}');
    expect(seen).toEqual([{ status: "checking" }]);
    delete window.__quillbox;
    delete window.__QUILLBOX_NATIVE__;
  });
});

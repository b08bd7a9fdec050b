import { afterEach, describe, expect, it } from "vitest";
import { commands, type RuntimeEvent } from "./bindings";
import { Channel } from "./bridge";

type Call = { command: string; args: unknown };

function installBridge(answer: (call: Call) => Promise<unknown>): Call[] {
  const calls: Call[] = [];
  window.__quillbox = {
    invoke(command, args) {
      const call = { command, args };
      calls.push(call);
      return answer(call);
    },
  };
  return calls;
}

afterEach(() => {
  delete window.__quillbox;
});

describe("generated command client", () => {
  it("sends the snake_case name with camelCase arguments and wraps the answer", async () => {
    const calls = installBridge(() => Promise.resolve(true));
    const result = await commands.cancelRun("/lib", "sync-1-1");
    expect(result).toEqual({ status: "ok", data: true });
    expect(calls).toEqual([
      { command: "cancel_run", args: { syncDir: "/lib", runId: "sync-1-1" } },
    ]);
  });

  it("sends an empty object for commands without arguments and keeps null results", async () => {
    const calls = installBridge(() => Promise.resolve(null));
    expect(await commands.readAppConfig()).toEqual({ status: "ok", data: null });
    expect(calls[0].args).toEqual({});
  });

  it("turns a rejected error value into an error result, object values unchanged", async () => {
    installBridge(() => Promise.reject({ Database: "no_catalog" }));
    const filter = { search: "", tags: [], sort: null, showHidden: null };
    expect(await commands.filteredTags("/lib", filter)).toEqual({
      status: "error",
      error: { Database: "no_catalog" },
    });
  });

  it("rethrows failures of the bridge itself", async () => {
    installBridge(() => Promise.reject(new Error("bridge down")));
    await expect(commands.configExists()).rejects.toThrow("bridge down");
  });

  it("passes the run channel through and answers startupValidate unwrapped", async () => {
    const calls = installBridge(({ command }) =>
      Promise.resolve(command === "startup_validate" ? { ready: true, reason: null } : null),
    );
    expect(await commands.startupValidate("/lib")).toEqual({ ready: true, reason: null });
    const channel = new Channel<RuntimeEvent>();
    const request = { requestTimeoutMs: 30000, producerFilter: null, maxItems: null };
    await commands.executeRefresh("/lib", request, channel);
    expect((calls[1].args as { onEvent: unknown }).onEvent).toBe(channel);
  });
});

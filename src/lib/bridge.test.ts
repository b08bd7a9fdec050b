import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

type Bridge = typeof import("./bridge");
type Record = { head: string; body: string };

// Loads the bridge as it runs inside the shell, and records the calls it posts.
async function loadNativeBridge(): Promise<{
  bridge: Bridge;
  posted: { id: number; cmd: string; args: unknown }[];
}> {
  vi.resetModules();
  window.__QUILLBOX_NATIVE__ = true;
  delete window.__quillbox;
  const posted: { id: number; cmd: string; args: unknown }[] = [];
  document.addEventListener("quillbox:invoke", (event) => {
    posted.push(JSON.parse((event as CustomEvent<string>).detail));
  });
  const bridge = await import("./bridge");
  return { bridge, posted };
}

function deliver(...records: Record[]) {
  const batch: { [key: string]: Record } = {};
  records.forEach((record, i) => (batch[String(i)] = record));
  window.__quillbox?.receive?.(batch);
}

const reply = (id: number, ok: boolean, body: string) => ({
  head: JSON.stringify({ kind: "reply", id, ok }),
  body,
});

describe("native bridge", () => {
  beforeEach(() => vi.spyOn(console, "error").mockImplementation(() => {}));
  afterEach(() => {
    delete window.__quillbox;
    delete window.__QUILLBOX_NATIVE__;
    vi.restoreAllMocks();
  });

  it("posts the call and settles it with the answer or the error value", async () => {
    const { bridge, posted } = await loadNativeBridge();
    const ok = bridge.invoke("config_exists");
    const failed = bridge.invoke("nope", { a: 1 });
    expect(posted.map((p) => p.cmd)).toEqual(["config_exists", "nope"]);
    expect(posted[1].args).toEqual({ a: 1 });
    deliver(
      reply(posted[1].id, false, '"command nope not found"'),
      reply(posted[0].id, true, "false"),
    );
    await expect(ok).resolves.toBe(false);
    await expect(failed).rejects.toBe("command nope not found");
  });

  it("delivers a channel's messages before the call settles and then forgets the channel", async () => {
    const { bridge, posted } = await loadNativeBridge();
    const seen: unknown[] = [];
    const channel = new bridge.Channel<number>((m) => seen.push(m));
    const call = bridge.invoke("execute_sync", { onEvent: channel }).then((value) => {
      seen.push(`reply ${value}`);
    });
    expect(posted[0].args).toEqual({ onEvent: `__CHANNEL__:${channel.id}` });
    const message = (n: number) => ({
      head: JSON.stringify({ kind: "channel", id: channel.id }),
      body: String(n),
    });
    deliver(message(1), message(2), reply(posted[0].id, true, "3"), message(4));
    await call;
    expect(seen).toEqual([1, 2, "reply 3"]);
  });

  it("rejects with an Error when the answer cannot be read, and keeps later records", async () => {
    const { bridge, posted } = await loadNativeBridge();
    const broken = bridge.invoke("a");
    const fine = bridge.invoke("b");
    deliver(
      reply(posted[0].id, true, "{not json"),
      { head: "garbage", body: "" },
      reply(posted[1].id, true, "1"),
    );
    await expect(broken).rejects.toThrow("bridge_unreadable_answer");
    await expect(fine).resolves.toBe(1);
  });

  it("passes global events to their listeners until they unlisten", async () => {
    const { bridge } = await loadNativeBridge();
    const payloads: unknown[] = [];
    const unlisten = await bridge.listen<{ targets: string[] }>("query-invalidation", (e) =>
      payloads.push(e.payload),
    );
    const event = {
      head: JSON.stringify({ kind: "event", event: "query-invalidation" }),
      body: '{"targets":[]}',
    };
    deliver(event);
    unlisten();
    deliver(event);
    expect(payloads).toEqual([{ targets: [] }]);
  });

  it("fails calls with an Error outside the app", async () => {
    vi.resetModules();
    delete window.__QUILLBOX_NATIVE__;
    delete window.__quillbox;
    const bridge = await import("./bridge");
    await expect(bridge.invoke("config_exists")).rejects.toThrow("bridge_unavailable");
  });
});

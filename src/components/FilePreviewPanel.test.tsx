import { createSignal, type JSX } from "solid-js";
import { render } from "solid-js/web";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { FilePreviewSource } from "../lib/library-types";
import { SyncProvider } from "../state/sync";
import { installStandInBridge, reject, type StandInBridge } from "../testing/stand-in-bridge";
import { FilePreviewPanel } from "./FilePreviewPanel";
import TextPreview, { MAX_TEXT_SIZE } from "./preview/TextPreview";
import type { ResolvedFile } from "./preview/types";

let dispose: (() => void) | undefined;
function mount(view: () => JSX.Element): HTMLElement {
  const root = document.createElement("div");
  document.body.append(root);
  dispose = render(() => <SyncProvider>{view()}</SyncProvider>, root);
  return root;
}

const flush = async () => {
  for (let i = 0; i < 20; i += 1) await Promise.resolve();
};

const archived = (entryPath: string, extra: Partial<FilePreviewSource> = {}): FilePreviewSource =>
  ({
    type: "archived",
    archivePath: "/lib/P/K/pack.zip",
    entryPath,
    producer: "P",
    objectName: "K",
    archiveFilename: "pack.zip",
    fileName: entryPath.slice(entryPath.lastIndexOf("/") + 1),
    size: 1536,
    ...extra,
  }) as FilePreviewSource;

let bridge: StandInBridge;
beforeEach(() => {
  vi.useFakeTimers();
  bridge = installStandInBridge({
    extract_from_archive: (call: { args: Record<string, unknown> }) =>
      `/lib/.qb/extracted/${(call.args.request as { entryPath: string }).entryPath}`,
  });
});

afterEach(() => {
  dispose?.();
  document.body.textContent = "";
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

const extractions = () =>
  bridge.calls
    .filter((c) => c.command === "extract_from_archive")
    .map((c) => (c.args.request as { entryPath: string }).entryPath);

describe("FilePreviewPanel", () => {
  it("extracts only the file the cursor rests on", async () => {
    const [source, setSource] = createSignal(archived("STL/0.png"));
    const root = mount(() => <FilePreviewPanel source={source()} syncDir="/lib" />);
    for (let i = 1; i <= 5; i += 1) {
      vi.advanceTimersByTime(100);
      setSource(archived(`STL/${i}.png`));
    }
    vi.advanceTimersByTime(150);
    await flush();
    expect(extractions()).toEqual(["STL/5.png"]);
    expect(root.querySelector("img")?.getAttribute("src")).toBe(
      `asset://localhost/${encodeURIComponent("/lib/.qb/extracted/STL/5.png")}`,
    );
    expect(root.textContent).toContain("[open]");
    expect(root.querySelector("[data-testid=file-type]")?.textContent).toBe("PNG image · 1.5 KB");
    expect(root.textContent).toContain("Path");
    expect(root.textContent).toContain("STL");
  });

  it("asks once more when its extraction was cancelled by another panel", async () => {
    let answers = [reject("cancelled"), "/lib/.qb/extracted/a.png"];
    bridge.answers.extract_from_archive = () => {
      const answer = answers[0];
      answers = answers.slice(1);
      return answer && typeof answer === "object" ? Promise.reject("cancelled") : answer;
    };
    const root = mount(() => <FilePreviewPanel source={archived("a.png")} syncDir="/lib" />);
    vi.advanceTimersByTime(150);
    await flush();
    expect(extractions()).toEqual(["a.png", "a.png"]);
    expect(root.querySelector("img")).not.toBeNull();
  });

  it.each([
    ["no sync folder", archived("a.txt"), null, "No sync directory"],
    [
      "a RAR archive",
      archived("a.txt", { archiveFilename: "Pack.RAR" }),
      "/lib",
      "RAR extraction not supported",
    ],
  ])("refuses %s without extracting", async (_, source, syncDir, message) => {
    const root = mount(() => <FilePreviewPanel source={source} syncDir={syncDir} />);
    vi.advanceTimersByTime(500);
    await flush();
    expect(extractions()).toEqual([]);
    expect(root.textContent).toContain(message);
    expect(root.textContent).not.toContain("[open]");
  });

  it("shows a failed extraction as a failure without [open]", async () => {
    bridge.answers.extract_from_archive = reject("entry not found");
    const root = mount(() => <FilePreviewPanel source={archived("a.png")} syncDir="/lib" />);
    vi.advanceTimersByTime(150);
    await flush();
    expect(root.textContent).toContain("Could not load file");
    expect(root.textContent).not.toContain("[open]");
  });

  it("marks an unsynced standalone file and offers its download", async () => {
    const onSync = vi.fn();
    const root = mount(() => (
      <FilePreviewPanel
        source={{
          type: "standalone",
          filePath: "/lib/P/K/Model.zip",
          fileName: "Model.zip",
          size: null,
          synced: false,
          objectId: "7",
        }}
        syncDir="/lib"
        onSyncObjects={onSync}
      />
    ));
    expect(root.textContent).toContain("unsynced");
    expect(root.querySelector("[data-testid=file-type]")?.textContent).toBe("ZIP archive");
    [...root.querySelectorAll("button")].find((b) => b.textContent === "[download]")!.click();
    expect(onSync).toHaveBeenCalledWith(["7"]);
  });
});

describe("TextPreview", () => {
  const resolved: ResolvedFile = { status: "resolved", src: "asset://localhost/x", rawPath: "/x" };
  const text = (size: number | null) =>
    ({ type: "standalone", filePath: "/x", fileName: "x.txt", size }) as FilePreviewSource;

  async function show(size: number | null, body: Uint8Array<ArrayBuffer>, status = 200) {
    const fetch = vi.fn(async () => new Response(body, { status }));
    vi.stubGlobal("fetch", fetch);
    const root = mount(() => <TextPreview source={text(size)} fileState={() => resolved} />);
    await vi.runAllTimersAsync();
    return { root, fetch };
  }

  it.each([
    ["exactly the limit, size known", MAX_TEXT_SIZE, MAX_TEXT_SIZE, true, true],
    [
      "a byte more, size known: refused before the fetch",
      MAX_TEXT_SIZE + 1,
      MAX_TEXT_SIZE + 1,
      false,
      false,
    ],
    ["a byte more, size unknown: refused after the fetch", null, MAX_TEXT_SIZE + 1, false, true],
  ])("%s", async (_, size, length, shown, fetched) => {
    const { root, fetch } = await show(size, new Uint8Array(length).fill(0x61));
    expect(fetch).toHaveBeenCalledTimes(fetched ? 1 : 0);
    expect(root.querySelector("pre") !== null).toBe(shown);
    if (!shown) expect(root.textContent).toBe("File too large to preview (>500KB)");
  });

  it("replaces malformed UTF-8 and never shows an error body as content", async () => {
    const { root } = await show(null, new Uint8Array([0x61, 0xff, 0x62]));
    expect(root.querySelector("pre")?.textContent).toBe("a\ufffdb");
    dispose?.();
    const failed = await show(null, new TextEncoder().encode("forbidden"), 403);
    expect(failed.root.textContent).toBe("Could not load file");
  });
});

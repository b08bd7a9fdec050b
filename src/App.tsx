import { createResource, onMount, Show } from "solid-js";
import { invoke } from "./lib/bridge";
import {
  closeWindow,
  minimizeWindow,
  showWindow,
  startDragging,
  toggleMaximizeWindow,
} from "./lib/window-controls";

// Shows a command's answer or its error as text.
async function answerOf(command: string): Promise<string> {
  try {
    return `ok ${JSON.stringify(await invoke(command))}`;
  } catch (error) {
    return `error ${error instanceof Error ? error.message : JSON.stringify(error)}`;
  }
}

export default function App() {
  const [configExists] = createResource(() => answerOf("config_exists"));
  const [appConfig] = createResource(() => answerOf("read_app_config"));

  onMount(() => {
    showWindow().catch((error) => console.error("cannot show the window", error));
  });

  return (
    <div class="flex h-screen flex-col bg-surface text-foreground">
      <header
        class="flex h-9 shrink-0 items-center justify-between pl-4 select-none"
        onMouseDown={(e) => {
          if (e.button === 0 && e.target === e.currentTarget) void startDragging();
        }}
        onDblClick={(e) => {
          if (e.target === e.currentTarget) void toggleMaximizeWindow();
        }}
      >
        <span class="pointer-events-none text-sm font-semibold">quillbox</span>
        <div class="flex">
          <button class="px-4 hover:bg-surface-hover" onClick={() => void minimizeWindow()}>
            –
          </button>
          <button class="px-4 hover:bg-surface-hover" onClick={() => void toggleMaximizeWindow()}>
            □
          </button>
          <button
            id="close-window"
            class="px-4 hover:bg-error-muted"
            onClick={() => void closeWindow()}
          >
            ×
          </button>
        </div>
      </header>
      <main class="p-6 font-sans">
        <h1 class="text-2xl font-semibold">quillbox</h1>
        <Show when={!configExists.loading} fallback={<p>Starting…</p>}>
          <p id="config-exists">config_exists: {configExists()}</p>
          <p id="read-app-config">read_app_config: {appConfig()}</p>
        </Show>
      </main>
    </div>
  );
}

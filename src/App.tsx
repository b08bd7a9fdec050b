import { createResource, Show } from "solid-js";
import { invoke } from "./lib/bridge";

export default function App() {
  const [exists] = createResource(() => invoke<boolean>("config_exists", {}));
  return (
    <main class="p-6 font-sans">
      <h1 class="text-2xl font-semibold">quillbox</h1>
      <Show when={!exists.loading} fallback={<p>Starting…</p>}>
        <p id="config-exists">configuration present: {String(exists())}</p>
      </Show>
    </main>
  );
}

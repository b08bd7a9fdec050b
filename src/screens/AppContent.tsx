// The root view inside every store. Until the window shell takes this place, it shows the
// library browser for the configured sync folder in the content area.
import { useQueryClient } from "@tanstack/solid-query";
import { createResource, onCleanup, onMount, Show } from "solid-js";
import { useSplashGate } from "../components/layout/SplashGate";
import { commands } from "../lib/bindings";
import { handleDragRegionMouseDown } from "../lib/drag-region";
import { listenForInvalidation } from "../lib/query-invalidation";
import { LibraryProvider } from "../state/library";
import { useSync } from "../state/sync";
import { Dashboard } from "./Dashboard";

export function AppContent() {
  const client = useQueryClient();
  const splash = useSplashGate();
  const stop = listenForInvalidation(client);
  onCleanup(stop);

  const [syncDir] = createResource(async () => {
    const result = await commands.readAppConfig().catch(() => null);
    return result?.status === "ok" ? (result.data?.syncDir ?? "") : "";
  });
  const [validation] = createResource(syncDir, (dir) => commands.startupValidate(dir));
  // A failed check reads as not ready; reading a failed resource would throw.
  const checked = () => (validation.state === "ready" ? validation() : undefined);
  const ready = () => validation.state === "ready" || validation.state === "errored";
  onMount(() => splash.signalReady());

  return (
    <div class="flex h-full flex-col" data-testid="app-content">
      <div class="h-drag shrink-0" onMouseDown={handleDragRegionMouseDown} />
      <div class="min-h-0 flex-1">
        <Show when={ready()}>
          <LibraryProvider syncDir={() => syncDir() ?? ""}>
            <LibraryArea
              syncDir={syncDir() ?? ""}
              ready={checked()?.ready ?? false}
              reason={checked()?.reason ?? null}
            />
          </LibraryProvider>
        </Show>
      </div>
    </div>
  );
}

function LibraryArea(props: { syncDir: string; ready: boolean; reason: string | null }) {
  const sync = useSync();
  return (
    <Dashboard
      rootReady={props.ready}
      rootReason={props.reason}
      syncDir={props.syncDir}
      onRefreshIndex={() => {}}
      onSyncObjects={(objectIds) => sync.startSync({ objectIds })}
    />
  );
}

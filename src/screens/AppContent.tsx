// The root view inside every store. The start-up, setup and library screens take its place as
// they are built; until then it listens for catalog changes and ends the splash.
import { useQueryClient } from "@tanstack/solid-query";
import { onCleanup, onMount } from "solid-js";
import { useSplashGate } from "../components/layout/SplashGate";
import { handleDragRegionMouseDown } from "../lib/drag-region";
import { listenForInvalidation } from "../lib/query-invalidation";

export function AppContent() {
  const client = useQueryClient();
  const splash = useSplashGate();
  const stop = listenForInvalidation(client);
  onCleanup(stop);
  onMount(() => splash.signalReady());

  return (
    <div class="flex h-full flex-col" data-testid="app-content">
      <div class="h-drag shrink-0" onMouseDown={handleDragRegionMouseDown} />
    </div>
  );
}

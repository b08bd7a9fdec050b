import { onMount } from "solid-js";
import { handleDragRegionMouseDown } from "../../lib/drag-region";
import { useSplashGate } from "./SplashGate";

// Shown in place of the stores and views when an error escapes them while rendering.
export function CrashFallback(props: { error: unknown }) {
  const splash = useSplashGate();
  onMount(() => splash.signalReady());
  const message = () =>
    props.error instanceof Error ? props.error.message : String(props.error ?? "");
  return (
    <div class="flex h-full flex-col">
      <div class="h-drag shrink-0" onMouseDown={handleDragRegionMouseDown} />
      <div class="flex flex-1 flex-col items-center justify-center gap-3 px-8 pb-16 text-center">
        <h1 class="font-display text-foreground text-2xl font-bold">Something went wrong</h1>
        <p class="text-foreground-secondary text-sm">
          An unexpected error occurred. Try restarting the application.
        </p>
        <p class="text-error font-mono text-xs select-text">{message()}</p>
      </div>
    </div>
  );
}

import { onMount } from "solid-js";
import { BackdropScreen } from "./BackdropScreen";
import { useSplashGate } from "./SplashGate";

// Shown in place of the stores and views when an error escapes them while rendering.
export function CrashFallback(props: { error: unknown }) {
  const splash = useSplashGate();
  onMount(() => splash.signalReady());
  const message = () =>
    props.error instanceof Error ? props.error.message : String(props.error ?? "");
  return (
    <BackdropScreen testId="crash-fallback">
      <h1 class="font-display text-foreground text-2xl font-bold">Something went wrong</h1>
      <p class="text-foreground-body mt-3 text-sm">
        An unexpected error occurred. Try restarting the application.
      </p>
      <p class="bg-error-muted border-error/40 text-foreground mt-3 rounded-[0.5rem] border px-3 py-2 font-mono text-xs select-text">
        {message()}
      </p>
    </BackdropScreen>
  );
}

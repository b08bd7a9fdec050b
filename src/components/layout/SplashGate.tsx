// Covers the page until a screen has something to show, for at least MIN_SPLASH_MS, then fades
// into the blurred backdrop that stays behind every screen. The content is mounted from the start
// so the stores begin at once.
import {
  createContext,
  createEffect,
  createSignal,
  on,
  onCleanup,
  Show,
  useContext,
  type JSX,
} from "solid-js";
import splashPhoto from "../../assets/splash.jpg";
import { drawBlurredBackdrop } from "../../lib/blurred-backdrop";
import { reportError } from "../../lib/errors";
import { handleDragRegionMouseDown } from "../../lib/drag-region";
import { showWindow } from "../../lib/window-controls";

// Long enough to be seen rather than flash; short enough that a returning user's first screen is
// drawn within 1.5 s of the launch.
export const MIN_SPLASH_MS = 400;
export const FADE_MS = 300;
export const DEFAULT_MESSAGE = "Loading…";

export type SplashPhase = "splash" | "fading" | "content";

export interface SplashGateContextValue {
  signalReady(): void;
  setMessage(message: string): void;
  /** An opaque screen now covers the whole backdrop; the returned function ends that. */
  coverBackdrop(): () => void;
}

const SplashGateContext = createContext<SplashGateContextValue>();

export function useSplashGate(): SplashGateContextValue {
  const context = useContext(SplashGateContext);
  if (!context) throw new Error("useSplashGate must be used within SplashGate");
  return context;
}

/**
 * For a screen that paints the whole window opaquely: while it is shown, the backdrop under it is
 * not drawn. Drawing the blurred photograph is by far the dearest paint of the page, and anything
 * repainted on the same layer above it would draw it again. Does nothing outside the gate.
 */
export function useBackdropCover(): void {
  const context = useContext(SplashGateContext);
  if (context) onCleanup(context.coverBackdrop());
}

/**
 * Marks the page's timeline once what is on screen now has been drawn: the frame after the next
 * one starts only when that one is painted. The start-up benchmark reads these marks. `then`
 * runs at the same moment.
 */
function markWhenDrawn(name: string, then?: () => void) {
  if (typeof requestAnimationFrame === "undefined") {
    then?.();
    return;
  }
  requestAnimationFrame(() =>
    requestAnimationFrame(() => {
      if (typeof performance !== "undefined") performance.mark(name);
      then?.();
    }),
  );
}

/** Marks the page's timeline now: the steps before a drawing, which the benchmark breaks down. */
function markNow(name: string) {
  if (typeof performance !== "undefined") performance.mark(name);
}

export function SplashGate(props: { children: JSX.Element }) {
  const [phase, setPhase] = createSignal<SplashPhase>("splash");
  const [message, setMessage] = createSignal(DEFAULT_MESSAGE);
  const [covers, setCovers] = createSignal(0);
  // A photograph that cannot be drawn leaves the ground under it, not a broken-image frame.
  const [photoFailed, setPhotoFailed] = createSignal(false);
  const [backdropDrawn, setBackdropDrawn] = createSignal(false);
  let backdrop!: HTMLCanvasElement;
  // An opaque screen covers the backdrop: neither picture is drawn under it.
  const photoHidden = () => photoFailed() || (phase() === "content" && covers() > 0);
  let ready = false;
  let minimumPassed = false;
  let fadeTimer: ReturnType<typeof setTimeout> | undefined;

  const advance = () => {
    if (!ready || !minimumPassed || phase() !== "splash") return;
    setPhase("fading");
    fadeTimer = setTimeout(() => setPhase("content"), FADE_MS);
  };
  const minimumTimer = setTimeout(() => {
    minimumPassed = true;
    advance();
  }, MIN_SPLASH_MS);
  onCleanup(() => {
    clearTimeout(minimumTimer);
    clearTimeout(fadeTimer);
  });

  const context: SplashGateContextValue = {
    signalReady() {
      if (ready) return;
      ready = true;
      markNow("content-ready");
      advance();
    },
    setMessage,
    coverBackdrop() {
      setCovers((n) => n + 1);
      let covering = true;
      return () => {
        if (covering) setCovers((n) => n - 1);
        covering = false;
      };
    },
  };

  const splash = () => phase() === "splash";

  // The window is created hidden; it is shown once the backdrop can be drawn.
  // The backdrop is needed only once the splash fades, and reading the photograph's pixels
  // for it would hold the splash's first frame back: it is drawn once the splash is on screen.
  const reveal = (photo: HTMLImageElement) => {
    markNow("splash-photo-loaded");
    showWindow().catch((error: unknown) => reportError("cannot show the window", error));
    markWhenDrawn("splash-drawn", () => setBackdropDrawn(drawBlurredBackdrop(photo, backdrop)));
  };
  createEffect(
    on(phase, (now) => {
      if (now === "content") markWhenDrawn("first-screen-drawn");
    }),
  );

  return (
    <SplashGateContext.Provider value={context}>
      <div
        class="bg-backdrop relative h-screen w-screen overflow-hidden"
        data-splash-phase={phase()}
      >
        {/* The backdrop the screens sit on, drawn once from the photograph; the splash's photo
            fades out over it. Opacity and scale are all that change, which the compositor
            does without drawing either picture again. */}
        <canvas
          ref={backdrop}
          aria-hidden="true"
          class="absolute inset-0 h-full w-full object-cover"
          style={{
            transform: splash() ? "scale(1)" : "scale(1.15)",
            transition: "transform 800ms ease-out",
            "will-change": "transform",
            visibility: photoHidden() || !backdropDrawn() ? "hidden" : undefined,
          }}
        />
        {/* The photo at 40 % over black: dimmed as a brightness filter would, at no cost. */}
        <div
          data-testid="splash-photo"
          class="absolute inset-0 bg-black"
          style={{
            opacity: splash() ? 1 : 0,
            transform: splash() ? "scale(1)" : "scale(1.15)",
            transition: "opacity 800ms ease-out, transform 800ms ease-out",
            // A layer of its own: otherwise the spinner, a font arriving or the fade above it
            // has the whole photograph drawn again.
            "will-change": "opacity, transform",
            visibility: photoHidden() ? "hidden" : undefined,
          }}
        >
          <img
            src={splashPhoto}
            alt=""
            draggable={false}
            onLoad={(event) => reveal(event.currentTarget)}
            onError={() => setPhotoFailed(true)}
            class="h-full w-full object-cover opacity-40"
          />
        </div>
        <div
          class="absolute inset-0"
          style={{
            opacity: splash() ? 0 : 1,
            "pointer-events": splash() ? "none" : "auto",
            transition: "opacity 300ms ease-out",
          }}
        >
          {props.children}
        </div>
        <Show when={phase() !== "content"}>
          <div
            data-testid="splash"
            class="absolute inset-0 flex flex-col"
            style={{ opacity: splash() ? 1 : 0, transition: "opacity 300ms ease-out" }}
          >
            <div class="h-drag shrink-0" onMouseDown={handleDragRegionMouseDown} />
            <div class="flex flex-1 flex-col items-center justify-center gap-4 pb-16">
              <h1 class="font-display text-primary drop-shadow-title text-5xl font-bold tracking-widest">
                quillbox
              </h1>
              <p class="text-sm text-white/60">{message()}</p>
              <div class="size-5 animate-spin rounded-full border-2 border-white/30 border-t-white" />
            </div>
          </div>
        </Show>
      </div>
    </SplashGateContext.Provider>
  );
}

// Whether someone is using the window: an input within the last minute while the page is visible.
// Ambient motion (the cards' thumbnail cycle) runs only then: while any animation runs, the web
// view draws the whole window every frame, which costs a good part of a core without a GPU, for
// a screen nobody is touching.
import { createRoot, createSignal, type Accessor } from "solid-js";

export const IDLE_AFTER_MS = 60_000;

const INPUTS = ["pointermove", "pointerdown", "keydown", "wheel"] as const;

export interface UserActivity {
  active: Accessor<boolean>;
  dispose(): void;
}

/**
 * Follows the inputs on `target` and the visibility of `doc`. A page starts idle: nothing moves
 * until somebody uses it.
 */
export function createUserActivity(
  target: Pick<EventTarget, "addEventListener" | "removeEventListener">,
  doc: Pick<Document, "visibilityState" | "addEventListener" | "removeEventListener">,
): UserActivity {
  const [recent, setRecent] = createSignal(false);
  const [visible, setVisible] = createSignal(doc.visibilityState !== "hidden");
  let timer: ReturnType<typeof setTimeout> | undefined;
  const onInput = () => {
    setRecent(true);
    clearTimeout(timer);
    timer = setTimeout(() => setRecent(false), IDLE_AFTER_MS);
  };
  const onVisibility = () => setVisible(doc.visibilityState !== "hidden");
  for (const name of INPUTS) target.addEventListener(name, onInput, { passive: true });
  doc.addEventListener("visibilitychange", onVisibility);
  return {
    active: () => recent() && visible(),
    dispose() {
      clearTimeout(timer);
      for (const name of INPUTS) target.removeEventListener(name, onInput);
      doc.removeEventListener("visibilitychange", onVisibility);
    },
  };
}

let shared: UserActivity | undefined;

/** The page's one follower of the user's activity, made on first use. */
export function userActive(): boolean {
  shared ??= createRoot(() => createUserActivity(window, document));
  return shared.active();
}

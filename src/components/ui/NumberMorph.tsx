import { createEffect, createSignal, on, onCleanup } from "solid-js";

export interface NumberMorphProps {
  value: number;
  class?: string;
}

const DURATION_MS = 300;

// A whole number that counts towards each new value (ease-out over 300 ms); a change in the
// middle of a count starts again from the last value reached.
export function NumberMorph(props: NumberMorphProps) {
  const reducedMotion =
    typeof window.matchMedia === "function" &&
    window.matchMedia("(prefers-reduced-motion: reduce)").matches;
  const [shown, setShown] = createSignal(Math.round(props.value));
  let reached = props.value;
  let frame: number | undefined;

  const stop = () => {
    if (frame !== undefined) cancelAnimationFrame(frame);
    frame = undefined;
  };

  createEffect(
    on(
      () => props.value,
      (target) => {
        if (reducedMotion || target === reached) {
          stop();
          reached = target;
          setShown(Math.round(target));
          return;
        }
        stop();
        const start = reached;
        const startedAt = performance.now();
        const step = (now: number) => {
          const t = Math.min((now - startedAt) / DURATION_MS, 1);
          setShown(Math.round(start + (target - start) * (1 - (1 - t) ** 2)));
          if (t < 1) {
            frame = requestAnimationFrame(step);
          } else {
            frame = undefined;
            reached = target;
          }
        };
        frame = requestAnimationFrame(step);
      },
      { defer: true },
    ),
  );
  onCleanup(stop);

  return <span class={props.class}>{shown()}</span>;
}

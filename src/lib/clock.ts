// Time for views that show it passing. A clock is a signal that moves on every period while it
// runs, so what reads it is drawn again that often and no more; stopped, it holds no timer.
import { createEffect, createMemo, createSignal, onCleanup, type Accessor } from "solid-js";
import { formatElapsed } from "./formatting";

// The time of the clock's last move (ms since the Unix epoch); it moves at once when it starts.
export function createClock(
  periodMs: number,
  running: Accessor<boolean> = () => true,
  now: () => number = Date.now,
): Accessor<number> {
  const [time, setTime] = createSignal(now());
  createEffect(() => {
    if (!running()) return;
    setTime(now());
    const timer = setInterval(() => setTime(now()), periodMs);
    onCleanup(() => clearInterval(timer));
  });
  return time;
}

// How long something has been going while `active()`, by the second ("1:05"), counted from when
// it last became active; the empty text while it is not.
export function createElapsedText(
  active: Accessor<boolean>,
  now: () => number = Date.now,
): Accessor<string> {
  const startedAt = createMemo(() => (active() ? now() : null));
  const second = createClock(1000, active, now);
  return () => {
    const start = startedAt();
    if (start === null) return "";
    second();
    return formatElapsed(start, now());
  };
}

// Mounts its content the first time its box comes near the viewport, so a long grid creates only
// the cards the user gets close to. Until then an empty box of the expected size keeps the
// scroll height right. Boxes far from view skip layout and paint (content-visibility).
import { createSignal, onCleanup, onMount, Show, type JSX } from "solid-js";

const MARGIN = "800px";

let shared: IntersectionObserver | undefined;
const waiting = new Map<Element, () => void>();

function observer(): IntersectionObserver {
  shared ??= new IntersectionObserver(
    (entries) => {
      for (const entry of entries) {
        if (!entry.isIntersecting) continue;
        const show = waiting.get(entry.target);
        if (!show) continue;
        waiting.delete(entry.target);
        shared?.unobserve(entry.target);
        show();
      }
    },
    { rootMargin: MARGIN },
  );
  return shared;
}

export interface NearViewportProps {
  class?: string;
  style?: JSX.CSSProperties;
  placeholderHeight: string;
  children: JSX.Element;
}

export function NearViewport(props: NearViewportProps) {
  const [near, setNear] = createSignal(typeof IntersectionObserver === "undefined");
  let box: HTMLDivElement | undefined;
  onMount(() => {
    if (near() || !box) return;
    const element = box;
    waiting.set(element, () => setNear(true));
    observer().observe(element);
    onCleanup(() => {
      waiting.delete(element);
      shared?.unobserve(element);
    });
  });
  return (
    <div
      ref={box}
      class={props.class}
      style={{
        "content-visibility": "auto",
        "contain-intrinsic-size": `auto ${props.placeholderHeight}`,
        ...props.style,
      }}
    >
      <Show when={near()} fallback={<div style={{ height: props.placeholderHeight }} />}>
        {props.children}
      </Show>
    </div>
  );
}

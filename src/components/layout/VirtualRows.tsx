// A long list of rows of one height that creates only the rows within reach of its scrolling
// ancestor's view, so a producer with thousands of packs opens as fast as one with ten.
import {
  createEffect,
  createMemo,
  createSignal,
  For,
  onCleanup,
  onMount,
  type JSX,
} from "solid-js";

const OVERSCAN_ROWS = 12;

export interface VirtualRowsProps {
  count: number;
  rowHeight: number;
  /** Scrolls the row at this position into view whenever it changes (−1 for none). */
  revealIndex?: number;
  children: (index: number) => JSX.Element;
}

export function scrollingAncestor(element: HTMLElement): HTMLElement | null {
  for (let node = element.parentElement; node; node = node.parentElement) {
    const overflow = getComputedStyle(node).overflowY;
    if (overflow === "auto" || overflow === "scroll") return node;
  }
  return null;
}

export function VirtualRows(props: VirtualRowsProps) {
  let list: HTMLDivElement | undefined;
  const [view, setView] = createSignal({ top: 0, height: 1200 });
  let scroller: HTMLElement | null = null;

  const measure = () => {
    if (!list || !scroller) return;
    const offset = list.getBoundingClientRect().top - scroller.getBoundingClientRect().top;
    setView({ top: -offset, height: scroller.clientHeight || 1200 });
  };

  onMount(() => {
    if (!list) return;
    scroller = scrollingAncestor(list);
    if (!scroller) return;
    const target = scroller;
    measure();
    target.addEventListener("scroll", measure, { passive: true });
    const resize = new ResizeObserver(measure);
    resize.observe(target);
    onCleanup(() => {
      target.removeEventListener("scroll", measure);
      resize.disconnect();
    });
  });

  const visible = createMemo(() => {
    const { top, height } = view();
    const first = Math.max(0, Math.floor(top / props.rowHeight) - OVERSCAN_ROWS);
    const last = Math.min(props.count, Math.ceil((top + height) / props.rowHeight) + OVERSCAN_ROWS);
    return Array.from({ length: Math.max(0, last - first) }, (_, k) => first + k);
  });

  createEffect(() => {
    const index = props.revealIndex ?? -1;
    if (index < 0 || !scroller || !list) return;
    const listTop = list.offsetTop;
    const rowTop = listTop + index * props.rowHeight;
    if (rowTop < scroller.scrollTop) scroller.scrollTop = rowTop;
    else if (rowTop + props.rowHeight > scroller.scrollTop + scroller.clientHeight)
      scroller.scrollTop = rowTop + props.rowHeight - scroller.clientHeight;
  });

  return (
    <div ref={list} class="relative" style={{ height: `${props.count * props.rowHeight}px` }}>
      <For each={visible()}>
        {(index) => (
          <div
            class="absolute inset-x-0"
            style={{ top: `${index * props.rowHeight}px`, height: `${props.rowHeight}px` }}
          >
            {props.children(index)}
          </div>
        )}
      </For>
    </div>
  );
}

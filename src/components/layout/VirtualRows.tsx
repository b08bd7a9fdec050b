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
  // Until the list has found its place, the rows a window's height can show, without overscan:
  // rows that are then out of sight would be created only to be discarded.
  const [view, setView] = createSignal({ top: 0, height: window.innerHeight || 1200, overscan: 0 });
  const [scroller, setScroller] = createSignal<HTMLElement | null>(null);

  const measure = () => {
    const target = scroller();
    if (!list || !target) return;
    const offset = list.getBoundingClientRect().top - target.getBoundingClientRect().top;
    setView({ top: -offset, height: target.clientHeight || 1200, overscan: OVERSCAN_ROWS });
  };

  // The list first looks for its scroller and its place in it when the browser reports its size
  // after laying the page out, rather than while it is created: a list that appears with other
  // new content (the sidebar's, with the dashboard's cards) would otherwise have the browser
  // compute the style and layout of the whole page in the middle of the update.
  onMount(() => {
    if (!list) return;
    const element = list;
    let found: HTMLElement | null = null;
    let frame: number | undefined;
    const resize = new ResizeObserver(() => {
      if (!found) {
        found = scrollingAncestor(element);
        if (!found) return;
        found.addEventListener("scroll", measure, { passive: true });
        setScroller(found);
        // From the next frame: an element observed while the browser reports sizes, and
        // higher in the page than the one reported, is left out of this frame's report with
        // an error.
        const target = found;
        frame = requestAnimationFrame(() => resize.observe(target));
      }
      measure();
    });
    resize.observe(element);
    onCleanup(() => {
      if (frame !== undefined) cancelAnimationFrame(frame);
      found?.removeEventListener("scroll", measure);
      resize.disconnect();
    });
  });

  const visible = createMemo(() => {
    const { top, height, overscan } = view();
    const first = Math.max(0, Math.floor(top / props.rowHeight) - overscan);
    const last = Math.min(props.count, Math.ceil((top + height) / props.rowHeight) + overscan);
    return Array.from({ length: Math.max(0, last - first) }, (_, k) => first + k);
  });

  createEffect(() => {
    const index = props.revealIndex ?? -1;
    const target = scroller();
    if (index < 0 || !target || !list) return;
    // The list's place in the scroller's content, measured rather than read from `offsetTop`,
    // which counts from the nearest positioned ancestor: a scroller that is not positioned
    // would add the height of everything above it in that ancestor, and a row at the top
    // would be scrolled under the edge.
    const listTop =
      list.getBoundingClientRect().top -
      target.getBoundingClientRect().top -
      target.clientTop +
      target.scrollTop;
    const rowTop = listTop + index * props.rowHeight;
    const before = target.scrollTop;
    if (rowTop < target.scrollTop) target.scrollTop = rowTop;
    else if (rowTop + props.rowHeight > target.scrollTop + target.clientHeight)
      target.scrollTop = rowTop + props.rowHeight - target.clientHeight;
    // The row is drawn in the frame that shows it, not after the scroll event of the next.
    if (target.scrollTop !== before) measure();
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

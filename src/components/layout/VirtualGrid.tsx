// A grid of cards laid out by `placeCards` that creates only the cards within reach of its
// scrolling ancestor's view. Placing and sizing every card in script keeps the browser's own work
// per scrolled frame to the few dozen cards that exist, however long the list.
import {
  batch,
  createEffect,
  createMemo,
  createSignal,
  For,
  onCleanup,
  onMount,
  type JSX,
} from "solid-js";
import { gridColumns, placeCards } from "../../lib/card-layout";
import { scrollingAncestor } from "./VirtualRows";

/** Cards this far above and below the view exist already, so none is seen appearing. */
const REACH_PX = 800;
const FALLBACK_VIEW_PX = 1200;

export interface VirtualGridProps<T> {
  items: readonly T[];
  /** The positions of the cards that span two columns. */
  wide: ReadonlySet<number>;
  minColumnWidth: number;
  gap: number;
  /** The height of a card of the given width. */
  cardHeight: (width: number, wide: boolean) => number;
  class?: string;
  testId?: string;
  /** `returning` tells a card that comes back into reach after it was discarded from one that
   *  is new to the list, so only the new one plays an entrance. */
  children: (item: T, index: () => number, wide: () => boolean, returning: boolean) => JSX.Element;
}

interface Layout {
  left: number[];
  span: number[];
  width: number[];
  top: number[];
  rowTops: number[];
  rowHeights: number[];
  rows: number[][];
  height: number;
}

export function VirtualGrid<T>(props: VirtualGridProps<T>) {
  let grid: HTMLDivElement | undefined;
  let scroller: HTMLElement | null = null;
  const [width, setWidth] = createSignal(0);
  const [view, setView] = createSignal({ top: 0, height: FALLBACK_VIEW_PX });

  // Where the grid starts inside the scroller's content, taken when something changes size, so a
  // scrolled frame only reads the scroll position.
  let offset = 0;
  let viewHeight = FALLBACK_VIEW_PX;
  const onScroll = () => {
    if (scroller) setView({ top: scroller.scrollTop - offset, height: viewHeight });
  };
  // Reads every size before writing any: cards created by a new width would otherwise make the
  // browser lay the page out again for the next read. A grid that is not displayed (a search
  // found nothing) keeps the sizes it had, so the cards of the next answer are placed for the
  // width they will be seen at, not for a width of nothing and then again.
  const measure = () => {
    if (!grid) return;
    const gridWidth = grid.clientWidth;
    if (gridWidth === 0 && grid.getClientRects().length === 0) return;
    if (scroller) {
      offset =
        grid.getBoundingClientRect().top -
        scroller.getBoundingClientRect().top +
        scroller.scrollTop;
      viewHeight = scroller.clientHeight || FALLBACK_VIEW_PX;
    }
    batch(() => {
      setWidth(gridWidth);
      onScroll();
    });
  };

  onMount(() => {
    if (!grid) return;
    scroller = scrollingAncestor(grid);
    measure();
    const resize = new ResizeObserver(measure);
    resize.observe(grid);
    const target = scroller;
    if (!target) {
      onCleanup(() => resize.disconnect());
      return;
    }
    // What sits above the grid (a banner, a toolbar whose pills wrap) moves it when it resizes.
    const observeContent = () => {
      for (const child of target.children) resize.observe(child);
    };
    observeContent();
    resize.observe(target);
    const added = new MutationObserver(observeContent);
    added.observe(target, { childList: true });
    target.addEventListener("scroll", onScroll, { passive: true });
    onCleanup(() => {
      target.removeEventListener("scroll", onScroll);
      added.disconnect();
      resize.disconnect();
    });
  });

  const layout = createMemo<Layout>(() => {
    const count = props.items.length;
    const columns = gridColumns(width(), props.minColumnWidth, props.gap);
    const wide = props.wide;
    const placement = placeCards(count, (i) => wide.has(i), columns.count);
    const step = columns.width + props.gap;
    const left: number[] = [];
    const cardWidth: number[] = [];
    const rowHeights = placement.rows.map(() => 0);
    for (let i = 0; i < count; i += 1) {
      const { row, column, span } = placement.cards[i];
      left.push(column * step);
      cardWidth.push(span * step - props.gap);
      rowHeights[row] = Math.max(rowHeights[row], props.cardHeight(cardWidth[i], span > 1));
    }
    const rowTops: number[] = [];
    let y = 0;
    for (const height of rowHeights) {
      rowTops.push(y);
      y += height + props.gap;
    }
    return {
      left,
      span: placement.cards.map((card) => card.span),
      width: cardWidth,
      top: placement.cards.map((card) => rowTops[card.row]),
      rowTops,
      rowHeights,
      rows: placement.rows,
      height: Math.max(0, y - props.gap),
    };
  });

  // The rows that meet the view widened by `reach`; a new range only when a row comes or goes.
  const rowsWithin = (reach: number) =>
    createMemo(
      () => {
        const { rowTops, rowHeights } = layout();
        const { top, height } = view();
        const from = top - reach;
        const to = top + height + reach;
        let first = 0;
        let high = rowTops.length;
        while (first < high) {
          const middle = (first + high) >> 1;
          if (rowTops[middle] + rowHeights[middle] < from) first = middle + 1;
          else high = middle;
        }
        let last = first;
        while (last < rowTops.length && rowTops[last] <= to) last += 1;
        return { first, last };
      },
      { first: 0, last: 0 },
      { equals: (a, b) => a.first === b.first && a.last === b.last },
    );
  const range = rowsWithin(REACH_PX);
  const inView = rowsWithin(0);

  // A new list (a search typed, a search cleared) first gets the cards that are seen, drawn in
  // the next frame; the cards out of sight but within reach follow once that frame is painted,
  // so neither the update nor its frame does the work of the whole reach. Cards that exist
  // already stay where they are.
  const [reachedFor, setReachedFor] = createSignal<readonly T[]>();
  const mounted = new Set<T>();
  createEffect(() => {
    const items = props.items;
    if (reachedFor() === items) return;
    let timer: ReturnType<typeof setTimeout> | undefined;
    const frame = requestAnimationFrame(() => {
      timer = setTimeout(() => setReachedFor(() => items));
    });
    onCleanup(() => {
      cancelAnimationFrame(frame);
      clearTimeout(timer);
    });
  });

  const visible = createMemo(() => {
    const { first, last } = range();
    const items = props.items;
    // The view is read only while the reach waits: after that, a row crossing its edge as the
    // grid scrolls changes nothing here.
    const seen = reachedFor() === items ? { first, last } : inView();
    const rows = layout().rows;
    const indices: number[] = [];
    for (let row = first; row < last; row += 1) {
      if (row >= seen.first && row < seen.last) indices.push(...rows[row]);
      else for (const i of rows[row]) if (mounted.has(items[i])) indices.push(i);
    }
    indices.sort((a, b) => a - b);
    return indices.map((i) => items[i]);
  });

  const position = createMemo(() => new Map(props.items.map((item, i) => [item, i])));

  // The items whose card has been created while they were in the list; an item that leaves the
  // list is forgotten, so its card is new again when a later answer brings it back.
  const created = new Set<T>();
  createEffect(() => {
    const current = position();
    for (const item of created) if (!current.has(item)) created.delete(item);
  });

  return (
    <div
      ref={grid}
      class={props.class}
      data-testid={props.testId}
      style={{ position: "relative", height: `${layout().height}px` }}
    >
      <For each={visible()}>
        {(item) => {
          const returning = created.has(item);
          created.add(item);
          mounted.add(item);
          onCleanup(() => mounted.delete(item));
          const index = () => position().get(item) ?? 0;
          const wide = () => layout().span[index()] > 1;
          return (
            <div
              style={{
                position: "absolute",
                contain: "layout style",
                left: `${layout().left[index()]}px`,
                top: `${layout().top[index()]}px`,
                width: `${layout().width[index()]}px`,
              }}
            >
              {props.children(item, index, wide, returning)}
            </div>
          );
        }}
      </For>
    </div>
  );
}

// The activity log of the active or last run, built from the run store's whole log when the sheet
// opens and then from each new event alone.
import {
  createEffect,
  createSelector,
  createSignal,
  For,
  onCleanup,
  onMount,
  Show,
  untrack,
} from "solid-js";
import { createStore, unwrap } from "solid-js/store";
import { useSync } from "../../state/sync";
import { ActivityLogRow } from "./ActivityLogRow";
import { LogRowBuilder, SPINNING_KINDS, type MappedRow } from "./log-rows";

const BOTTOM_SLACK_PX = 24;

export function ActivityLog() {
  const sync = useSync();
  const builder = new LogRowBuilder();
  const [rows, setRows] = createStore<MappedRow[]>([]);
  let box: HTMLDivElement | undefined;
  const [atBottom, setAtBottom] = createSignal(true);

  createEffect(() => {
    // The log only grows at its end or has its last entry replaced: its length and its last
    // event say everything that changed.
    const log = sync.state.log;
    const count = log.length;
    if (count > 0) void log[count - 1]!.event;
    untrack(() => {
      const built = builder.update(unwrap(sync.state.log));
      const from = builder.changedFrom;
      if (built.length < rows.length) setRows((current) => current.slice(0, built.length));
      // Copies merged into the rows by position: a row updated in place keeps its view. Every
      // field is written, so a row that now stands for another event keeps none of the old one's.
      for (let i = from; i < built.length; i++) {
        const row = built[i]!;
        setRows(i, {
          category: row.category,
          icon: row.icon,
          message: row.message,
          detail: row.detail,
          progress: row.progress,
          eventKind: row.eventKind,
        });
      }
    });
  });

  createEffect((previousCount: number) => {
    const count = rows.length;
    if (count !== previousCount && atBottom()) {
      requestAnimationFrame(() => box?.scrollTo({ top: box.scrollHeight, behavior: "smooth" }));
    }
    return count;
  }, 0);

  onMount(() => {
    if (!box) return;
    const measure = () => {
      if (!box) return;
      setAtBottom(box.scrollHeight - box.scrollTop - box.clientHeight < BOTTOM_SLACK_PX);
    };
    box.addEventListener("scroll", measure, { passive: true });
    onCleanup(() => box?.removeEventListener("scroll", measure));
  });

  const isLast = createSelector(() => rows.length - 1);
  const iconOf = (row: MappedRow, i: number) =>
    sync.isActive() && isLast(i) && SPINNING_KINDS.has(row.eventKind) ? "spinner" : row.icon;
  const progressOf = (row: MappedRow, i: number) =>
    sync.isActive() && isLast(i) && row.eventKind === "syncProgress"
      ? sync.progressPercent()
      : row.progress;

  return (
    <div
      ref={box}
      class="scrollbar-hidden h-[min(60vh,30rem)] overflow-y-auto"
      data-testid="activity-log"
    >
      <Show
        when={rows.length > 0}
        fallback={
          <div class="text-foreground-muted flex h-full items-center justify-center text-sm">
            Waiting for events{"\u2026"}
          </div>
        }
      >
        <For each={rows}>
          {(row, i) => (
            <ActivityLogRow
              category={row.category}
              icon={iconOf(row, i())}
              message={row.message}
              detail={row.detail}
              progress={progressOf(row, i())}
            />
          )}
        </For>
      </Show>
    </div>
  );
}

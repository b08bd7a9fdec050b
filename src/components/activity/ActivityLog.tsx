// The activity log of the active or last run, rebuilt from the run store's whole log each time
// the sheet opens.
import { createEffect, createSignal, For, onCleanup, onMount, Show } from "solid-js";
import { createStore, reconcile } from "solid-js/store";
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
    const events = sync.state.log.map((entry) => entry.event);
    const built = builder.update(events);
    // Copies keyed by position: a row updated in place keeps its view.
    setRows(
      reconcile(
        built.map((row) => ({ ...row })),
        { merge: true },
      ),
    );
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

  const isLast = (i: number) => i === rows.length - 1;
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

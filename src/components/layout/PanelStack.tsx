// The producer panel's column browser: columns laid out right to left from the pinned root, one
// keyboard cursor with a saved cursor per parent column, an auto-preview column that follows the
// cursor, and widths that fold middle columns into peek strips when the window is narrow.
import {
  batch,
  createContext,
  createEffect,
  createMemo,
  createSignal,
  For,
  on,
  onCleanup,
  Show,
  untrack,
  useContext,
  type Accessor,
  type JSX,
} from "solid-js";
import type { PanelEntry } from "../../lib/library-types";
import { lastSegment } from "../../lib/library-types";
import { computePanelWidths, type PanelLayoutResult } from "../../lib/panel-layout";
import { takesKeys } from "./modal-layer";
import {
  focusedPanelKey,
  highlightedIndex,
  initialStackState,
  isListEntry,
  moveCursor,
  panelEntriesMatch,
  pop,
  popTo,
  push,
  select,
  type KeyedEntry,
  type StackChange,
  type StackState,
} from "../../lib/panel-stack-state";

export { panelEntriesMatch };

export interface FocusedListRegistration {
  itemCount: () => number;
  activateItem: (index: number) => void;
  previewAt?: (index: number) => PanelEntry | null;
}

export interface PushOptions {
  cursorAt?: number;
}

export interface PanelStackActions {
  push(entry: PanelEntry, from?: PanelEntry, opts?: PushOptions): void;
  pop(): void;
  popTo(position: number): void;
  select(panelKey: number, row: number): void;
  highlightedIndex(panelKey: number): number;
  registerList(panelKey: number, registration: FocusedListRegistration | null): void;
  entries: Accessor<PanelEntry[]>;
  layout: Accessor<PanelLayoutResult>;
  cursorIndex: Accessor<number>;
  focusedPanelKey: Accessor<number | null>;
}

export interface PanelStackProps {
  initialEntries: PanelEntry[];
  onWidthChange: (width: string) => void;
  onClose: () => void;
  renderPanel: (entry: PanelEntry) => JSX.Element;
  renderPreview?: (entry: Accessor<PanelEntry | null>) => JSX.Element;
}

const StackContext = createContext<PanelStackActions>();
const KeyContext = createContext<number>();

export function usePanelStack(): PanelStackActions {
  const actions = useContext(StackContext);
  if (!actions) throw new Error("usePanelStack() used outside PanelStack");
  return actions;
}

export function usePanelKey(): number {
  const key = useContext(KeyContext);
  if (key === undefined) throw new Error("usePanelKey() used outside PanelStack column");
  return key;
}

// Keys come from one counter for the whole page and are never reused.
let nextPanelKey = 0;
const takeKey = () => nextPanelKey++;

const SLIDE = "transform 200ms cubic-bezier(0.16, 1, 0.3, 1)";

function stripLabel(entry: PanelEntry): string {
  switch (entry.type) {
    case "summary":
      return "Back to summary";
    case "pack-detail":
      return "Back to pack detail";
    case "archive-contents":
      return `Back to ${entry.fileName}`;
    case "folder-contents":
      return `Back to ${lastSegment(entry.folderPath)}`;
    case "file-preview":
      return "Back to file preview";
  }
}

export function PanelStack(props: PanelStackProps) {
  const [state, setState] = createSignal<StackState>(
    initialStackState(props.initialEntries.map((entry) => ({ key: takeKey(), entry }))),
  );
  const [registrations, setRegistrations] = createSignal(
    new Map<number, FocusedListRegistration>(),
  );
  const [windowWidth, setWindowWidth] = createSignal(window.innerWidth);
  const entering = new Set<number>();
  let widthBeforePush = 0;

  const stack = () => state().stack;
  const focusedKey = createMemo(() => focusedPanelKey(stack()));
  const focusedRegistration = () => {
    const key = focusedKey();
    return key === null ? undefined : registrations().get(key);
  };
  const layoutEntries = createMemo<PanelEntry[]>(() => {
    const preview = state().preview;
    const entries = stack().map((keyed) => keyed.entry);
    return preview ? [preview, ...entries] : entries;
  });
  const previewOffset = () => (state().preview ? 1 : 0);
  const layout = createMemo(() => computePanelWidths(layoutEntries(), windowWidth()));

  const apply = (change: StackChange) => {
    batch(() => {
      setState(change.state);
      if (change.removed.length > 0) {
        setRegistrations((current) => {
          const next = new Map(current);
          change.removed.forEach((key) => next.delete(key));
          return next;
        });
      }
    });
  };

  // The auto-preview follows the cursor over the focused list's file rows.
  createEffect(() => {
    const registration = focusedRegistration();
    const cursor = state().cursor;
    let next: PanelEntry | null = null;
    if (registration?.previewAt && cursor >= 0) {
      const entry = registration.previewAt(cursor);
      if (entry?.type === "file-preview") next = entry;
    }
    const current = untrack(() => state().preview);
    if (current === next || (current && next && sameEntry(current, next))) return;
    setState((s) => ({ ...s, preview: next }));
  });

  const actions: PanelStackActions = {
    push(entry, from, opts) {
      const key = takeKey();
      widthBeforePush = untrack(layout).totalWidth;
      entering.add(key);
      const change = push(untrack(state), key, entry, from, opts?.cursorAt);
      if (!change.inserted) entering.delete(key);
      apply(change);
    },
    pop: () => apply(pop(untrack(state))),
    popTo: (position) => apply(popTo(untrack(state), position)),
    select: (key, row) => apply(select(untrack(state), key, row)),
    highlightedIndex: (key) => highlightedIndex(state(), key),
    registerList(key, registration) {
      setRegistrations((current) => {
        const next = new Map(current);
        if (registration) next.set(key, registration);
        else next.delete(key);
        return next;
      });
    },
    entries: layoutEntries,
    layout,
    cursorIndex: () => state().cursor,
    focusedPanelKey: focusedKey,
  };

  let root: HTMLDivElement | undefined;
  const onKeyDown = (event: KeyboardEvent) => {
    // A sheet over the panel owns the keys: Enter on its button must not open a pack behind it.
    if (!takesKeys(root)) return;
    const target = event.target as HTMLElement | null;
    if (target && ["INPUT", "TEXTAREA", "SELECT"].includes(target.tagName)) return;
    const consume = () => {
      event.stopPropagation();
      event.preventDefault();
    };
    const registration = focusedRegistration();
    const cursor = state().cursor;
    switch (event.key) {
      case "ArrowDown":
      case "ArrowUp": {
        if (!registration) return;
        consume();
        const rows = registration.itemCount();
        const next = moveCursor(cursor, rows, event.key === "ArrowDown" ? 1 : -1);
        if (next !== cursor) setState((s) => ({ ...s, cursor: next }));
        return;
      }
      case "ArrowLeft":
      case "Enter":
      case " ": {
        if (!registration || cursor < 0 || cursor >= registration.itemCount()) return;
        consume();
        registration.activateItem(cursor);
        return;
      }
      case "ArrowRight":
      case "Backspace": {
        if (stack().length < 2) return;
        consume();
        actions.pop();
        return;
      }
    }
  };
  document.addEventListener("keydown", onKeyDown, true);
  const onResize = () => setWindowWidth(window.innerWidth);
  window.addEventListener("resize", onResize);
  onCleanup(() => {
    document.removeEventListener("keydown", onKeyDown, true);
    window.removeEventListener("resize", onResize);
  });

  createEffect(
    on(
      () => layout().totalWidth,
      (total) => props.onWidthChange(`${total}px`),
    ),
  );

  const widthStyle = (width: number) => ({
    width: `${width}px`,
    "min-width": `${width}px`,
    "max-width": `${width}px`,
  });

  const Column = (columnProps: { keyed: KeyedEntry; position: Accessor<number> }) => {
    const key = columnProps.keyed.key;
    const computed = () => layout().panels[columnProps.position() + previewOffset()];
    const width = () => computed()?.width ?? 0;
    const hidden = () => (computed()?.state ?? "hidden") === "hidden";
    const strip = () => computed()?.state === "peek-strip";
    const [shift, setShift] = createSignal<{ x: number; transition: string } | null>(null);

    if (entering.has(key)) {
      entering.delete(key);
      const distance = untrack(layout).totalWidth - widthBeforePush;
      if (distance > 0) {
        setShift({ x: distance, transition: "none" });
        const frame = requestAnimationFrame(() => setShift({ x: 0, transition: SLIDE }));
        onCleanup(() => cancelAnimationFrame(frame));
      }
    }

    return (
      <div
        data-testid="panel-column"
        data-panel-type={columnProps.keyed.entry.type}
        data-state={computed()?.state ?? "hidden"}
        class="border-border-muted h-full shrink-0 overflow-hidden border-r"
        style={{ ...widthStyle(width()), display: hidden() ? "none" : undefined }}
      >
        <Show when={strip()}>
          <button
            type="button"
            aria-label={stripLabel(columnProps.keyed.entry)}
            class="bg-surface-overlay hover:bg-surface-hover size-full cursor-pointer"
            onClick={() => actions.popTo(columnProps.position())}
          />
        </Show>
        <div
          class="h-full"
          style={{
            display: strip() ? "none" : undefined,
            transform: shift() ? `translateX(${shift()!.x}px)` : undefined,
            transition: shift()?.transition,
          }}
          onTransitionEnd={() => setShift(null)}
        >
          <KeyContext.Provider value={key}>
            {props.renderPanel(columnProps.keyed.entry)}
          </KeyContext.Provider>
        </div>
      </div>
    );
  };

  const previewContent = props.renderPreview?.(() => state().preview);
  const previewWidth = () => layout().panels[0]?.width ?? 0;

  return (
    <StackContext.Provider value={actions}>
      <div ref={root} class="flex h-full flex-col">
        <div class="flex shrink-0 items-center px-3 py-2">
          <button
            type="button"
            class="text-foreground-muted hover:text-foreground font-mono text-xs"
            onClick={() => props.onClose()}
          >
            [esc]
          </button>
        </div>
        <div class="flex min-h-0 flex-1 justify-end overflow-hidden">
          <Show when={props.renderPreview}>
            <div
              data-testid="preview-column"
              class="border-border-muted h-full shrink-0 overflow-hidden border-r"
              style={{
                ...widthStyle(previewWidth()),
                display:
                  !state().preview || layout().panels[0]?.state === "hidden" ? "none" : undefined,
              }}
            >
              {previewContent}
            </div>
          </Show>
          <For each={stack()}>
            {(keyed, position) => <Column keyed={keyed} position={position} />}
          </For>
        </div>
      </div>
    </StackContext.Provider>
  );
}

function sameEntry(a: PanelEntry, b: PanelEntry): boolean {
  return JSON.stringify(a) === JSON.stringify(b);
}

export { isListEntry };

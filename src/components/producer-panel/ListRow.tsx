// A row of one of the panel's key-driven lists: a button outside the tab order (the list takes
// the arrow keys), marked while it is the list's highlighted row.
import type { JSX } from "solid-js";

const LOOKS = {
  pack: {
    base: "flex h-[52px] w-full items-center gap-3 rounded-md px-2 text-left",
    highlighted: "bg-primary/10",
    idle: "hover:bg-surface-hover",
  },
  file: {
    base: "flex h-full w-full items-center justify-between gap-2 rounded px-2 text-left font-mono text-xs",
    highlighted: "bg-primary/10 text-foreground",
    idle: "text-foreground-secondary hover:text-foreground",
  },
};

// What a list hands each of its rows.
export interface RowState {
  highlighted: boolean;
  onOpen: () => void;
}

export function ListRow(props: RowState & { kind: keyof typeof LOOKS; children: JSX.Element }) {
  const look = () => LOOKS[props.kind];
  return (
    <button
      type="button"
      tabIndex={-1}
      data-testid={`${props.kind}-row`}
      data-highlighted={props.highlighted ? "true" : undefined}
      class={look().base}
      classList={{
        [look().highlighted]: props.highlighted,
        [look().idle]: !props.highlighted,
      }}
      onClick={() => props.onOpen()}
    >
      {props.children}
    </button>
  );
}

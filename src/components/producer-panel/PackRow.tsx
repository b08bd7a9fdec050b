// One pack in the producer's pack list: its tile, title, file count and size, and whether every
// file of it is downloaded.
import { Show } from "solid-js";
import type { ProducerDetailObject } from "../../lib/bindings";
import { formatSize } from "../../lib/formatting";
import { packTitle } from "../../lib/library-types";
import { ListRow, type RowState } from "./ListRow";
import { PackTile } from "./PackTile";
import { isFullySynced } from "./producer-detail";

export function PackRow(props: RowState & { group: ProducerDetailObject }) {
  return (
    <ListRow kind="pack" highlighted={props.highlighted} onOpen={props.onOpen}>
      <PackTile name={packTitle(props.group)} url={props.group.thumbnailUrl} />
      <div class="flex min-w-0 flex-1 flex-col">
        <span
          class="truncate text-sm"
          classList={{
            "text-foreground": props.highlighted,
            "text-foreground-secondary": !props.highlighted,
          }}
        >
          {packTitle(props.group)}
        </span>
        <span class="text-foreground-muted font-mono text-[11px]">
          {props.group.fileCount}
          {props.group.fileCount === 1 ? " file" : " files"}
          {" · "}
          {formatSize(props.group.totalSize)}
        </span>
      </div>
      <Show
        when={isFullySynced(props.group)}
        fallback={<span class="text-warning font-mono text-sm">!</span>}
      >
        <span class="text-success font-mono text-sm opacity-60">{"\u2713"}</span>
      </Show>
    </ListRow>
  );
}

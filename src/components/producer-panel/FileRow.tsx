// One file in a pack's file list: its name (marked while it is not downloaded) and its size.
import type { ProducerDetailFile } from "../../lib/bindings";
import { formatSize } from "../../lib/formatting";
import { ListRow, type RowState } from "./ListRow";

export function FileRow(props: RowState & { file: ProducerDetailFile }) {
  return (
    <ListRow kind="file" highlighted={props.highlighted} onOpen={props.onOpen}>
      <span
        class="truncate"
        classList={{ "text-warning": !props.file.synced && !props.highlighted }}
      >
        {props.file.fileName}
      </span>
      <span class="text-foreground-muted shrink-0">
        {props.file.size ? formatSize(props.file.size ?? 0) : "\u2014"}
      </span>
    </ListRow>
  );
}

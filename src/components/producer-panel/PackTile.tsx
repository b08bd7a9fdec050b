// A pack's small picture in the pack list: its thumbnail over its initials.
import { monogramColor, packInitials } from "../../lib/monogram-color";
import { Thumbnail } from "./Thumbnail";

export function PackTile(props: { name: string; url: string | null }) {
  return (
    <div
      class="relative flex h-10 w-14 shrink-0 items-center justify-center overflow-hidden rounded"
      style={{ "background-color": monogramColor(props.name) }}
    >
      {/* The monogram colours are dark in both schemes: the initials are light to be read. */}
      <span class="text-[0.6rem] font-bold text-white/75" data-testid="pack-initials">
        {packInitials(props.name)}
      </span>
      <Thumbnail url={props.url} class="absolute inset-0 size-full object-cover" />
    </div>
  );
}

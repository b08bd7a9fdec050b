// The large picture atop a producer's or a pack's column: its thumbnail over its monogram.
import { firstLetter, monogramColor } from "../../lib/monogram-color";
import { Thumbnail } from "./Thumbnail";

export function Hero(props: { name: string; url: string | null | undefined }) {
  return (
    <div
      class="relative flex h-52 w-full shrink-0 items-center justify-center overflow-hidden rounded-lg"
      style={{ "background-color": monogramColor(props.name) }}
    >
      <span class="font-display text-foreground-muted text-6xl font-bold">
        {firstLetter(props.name)}
      </span>
      <Thumbnail url={props.url} class="absolute inset-0 size-full object-cover object-top" />
    </div>
  );
}

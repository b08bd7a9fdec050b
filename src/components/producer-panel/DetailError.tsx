// The summary column when the producer's packs could not be read.
import { Button } from "../ui/Button";

export function DetailError(props: { onRetry: () => void }) {
  return (
    <div class="flex flex-col items-center gap-2 p-6">
      <span class="text-error text-sm">Could not load packs</span>
      <Button onClick={props.onRetry}>retry</Button>
    </div>
  );
}

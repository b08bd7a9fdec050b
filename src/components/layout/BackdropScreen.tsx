// A screen drawn straight over the backdrop (setup, configuration error, crash). The photograph is
// dark in both colour schemes, so the screen's words stand on a card of the surface colour and
// read with the same tokens as every other surface, light or dark.
import type { JSX } from "solid-js";
import { handleDragRegionMouseDown } from "../../lib/drag-region";

export function BackdropScreen(props: { testId?: string; children: JSX.Element }) {
  return (
    <div class="flex h-full flex-col" data-testid={props.testId}>
      <div class="h-drag shrink-0" onMouseDown={handleDragRegionMouseDown} />
      <div class="flex flex-1 items-center justify-center px-8 pb-16">
        <div
          class="bg-surface border-border shadow-card flex w-full max-w-[32rem] flex-col items-center rounded-[0.75rem] border px-8 py-10 text-center"
          data-testid="backdrop-card"
        >
          {props.children}
        </div>
      </div>
    </div>
  );
}

import { createEffect, createSignal, For, onCleanup, onMount } from "solid-js";

export interface SegmentedOption<T extends string> {
  value: T;
  label: string;
}

export interface SegmentedControlProps<T extends string> {
  options: SegmentedOption<T>[];
  value: T;
  onChange: (value: T) => void;
}

const SLIDE = "left 250ms cubic-bezier(0.16, 1, 0.3, 1), width 250ms cubic-bezier(0.16, 1, 0.3, 1)";

// The selection belongs to the caller; a pill slides behind the selected segment.
export function SegmentedControl<T extends string>(props: SegmentedControlProps<T>) {
  let container: HTMLDivElement | undefined;
  const [mounted, setMounted] = createSignal(false);
  const [pill, setPill] = createSignal<{ left: number; width: number } | null>(null);

  const place = () => {
    const selected = container?.querySelector<HTMLElement>(
      `[data-segment="${CSS.escape(props.value)}"]`,
    );
    // An unknown value leaves the pill where it was.
    if (selected) setPill({ left: selected.offsetLeft, width: selected.offsetWidth });
  };

  onMount(() => {
    const frame = requestAnimationFrame(() => {
      place();
      // Let the first place take effect before the slide is switched on, or the pill would
      // slide in from the left edge.
      void container?.offsetWidth;
      setMounted(true);
    });
    onCleanup(() => cancelAnimationFrame(frame));
  });

  createEffect(() => {
    void props.value;
    void props.options.length;
    if (mounted()) place();
  });

  return (
    <div
      ref={container}
      class="bg-segment-track shadow-segment-track relative inline-flex w-fit rounded-md p-0.5"
    >
      <div
        aria-hidden="true"
        class="bg-surface-overlay shadow-segment-pill absolute top-0.5 bottom-0.5 rounded-[5px]"
        style={{
          left: `${pill()?.left ?? 0}px`,
          width: `${pill()?.width ?? 0}px`,
          opacity: pill() ? 1 : 0,
          transition: mounted() ? SLIDE : "none",
        }}
      />
      <For each={props.options}>
        {(option) => (
          <button
            type="button"
            data-segment={option.value}
            aria-pressed={option.value === props.value}
            class="relative z-10 px-2.5 py-1 text-[11px] font-medium transition-colors duration-150"
            classList={{
              "text-foreground": option.value === props.value,
              "text-foreground-muted": option.value !== props.value,
            }}
            onClick={() => props.onChange(option.value)}
          >
            {option.label}
          </button>
        )}
      </For>
    </div>
  );
}

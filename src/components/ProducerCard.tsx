// One producer of the dashboard's grid: thumbnails that cross-fade slowly while someone uses the
// window, or the name's monogram when there are none (or none has loaded), over the name, the
// pack count and the sync state.
import { createEffect, createSignal, on, onCleanup, Show } from "solid-js";
import { monogramColor, firstLetter } from "../lib/monogram-color";
import { httpsImageUrl } from "../lib/safe-url";
import { userActive } from "../lib/user-activity";
import { NumberMorph } from "./ui/NumberMorph";
import { StatusDot, type StatusDotColor } from "./ui/StatusDot";

export const CYCLE_BASE_MS = 25000;
export const CYCLE_JITTER_MS = 15000;
export const CROSSFADE_MS = 2000;
const CHANGED_LIST_DELAY_MS = 150;
// The name and counts under the picture take a fixed height, so the grid knows each card's height
// from its width before the card exists.
const BODY_HEIGHT_PX = 60;
const ASPECT = { normal: 16 / 10, wide: 33 / 10 };

export function producerCardHeight(width: number, wide: boolean): number {
  return width / (wide ? ASPECT.wide : ASPECT.normal) + BODY_HEIGHT_PX;
}

export interface ProducerCardProps {
  name: string;
  status: StatusDotColor;
  objectCount: number;
  syncedCount: number;
  totalSyncable: number;
  thumbnailUrls: string[];
  onClick: (visibleUrl: string | null) => void;
  wide?: boolean;
}

type Layer = "a" | "b";

const LABEL_COLOUR: Record<StatusDotColor, string> = {
  error: "text-error",
  warning: "text-warning",
  success: "text-success",
  info: "text-success",
  primary: "text-success",
};

export function ProducerCard(props: ProducerCardProps) {
  const urls = () => props.thumbnailUrls;
  const initialCount = urls().length;
  const start = initialCount > 1 ? Math.floor(Math.random() * initialCount) : 0;
  const [indexA, setIndexA] = createSignal(start);
  const [indexB, setIndexB] = createSignal((start + 1) % Math.max(initialCount, 1));
  const [front, setFront] = createSignal<Layer>("a");
  const [failed, setFailed] = createSignal<{ a: boolean; b: boolean }>({ a: false, b: false });
  let lastFrontUrl: string | null = initialCount > 0 ? urls()[start] : null;
  let cycleTimer: ReturnType<typeof setTimeout> | undefined;

  const urlAt = (index: number) => {
    const list = urls();
    return list.length === 0 ? undefined : list[index % list.length];
  };
  const layerUrl = (layer: Layer) => urlAt(layer === "a" ? indexA() : indexB());
  const frontUrl = () => layerUrl(front());

  const advance = () => {
    const toFront: Layer = front() === "a" ? "b" : "a";
    setFront(toFront);
    setTimeout(() => {
      const n = Math.max(urls().length, 1);
      if (toFront === "b") setIndexA((indexB() + 1) % n);
      else setIndexB((indexA() + 1) % n);
    }, CROSSFADE_MS);
  };

  // A change due while nobody uses the window waits for the next input, and then for a new wait
  // of its own, so that the cards do not all change at once when the pointer moves again.
  let paused = false;
  const schedule = () => {
    if (urls().length < 2) return;
    cycleTimer = setTimeout(
      () => {
        if (!userActive()) {
          paused = true;
          return;
        }
        advance();
        lastFrontUrl = frontUrl() ?? null;
        schedule();
      },
      CYCLE_BASE_MS + Math.random() * CYCLE_JITTER_MS,
    );
  };
  if (initialCount >= 2) schedule();
  createEffect(
    on(userActive, (active) => {
      if (!active || !paused) return;
      paused = false;
      schedule();
    }),
  );
  onCleanup(() => clearTimeout(cycleTimer));

  const fingerprint = () => [urls().length, ...urls().slice(0, 4)].join("|");
  createEffect(
    on(
      fingerprint,
      () => {
        const list = urls();
        if (list.length === 0) {
          setFailed({ a: false, b: false });
          return;
        }
        if (frontUrl() === lastFrontUrl) return;
        if (list.length === 1) {
          lastFrontUrl = list[0];
          return;
        }
        const hidden = Math.floor(Math.random() * list.length);
        if (front() === "a") setIndexB(hidden);
        else setIndexA(hidden);
        setTimeout(() => {
          advance();
          lastFrontUrl = frontUrl() ?? null;
        }, CHANGED_LIST_DELAY_MS);
      },
      { defer: true },
    ),
  );

  const visibleUrl = () => (urls().length === 0 ? null : (frontUrl() ?? null));

  const monogram = () => (
    <div
      class="absolute inset-0 flex items-center justify-center"
      style={{ "background-color": monogramColor(props.name) }}
    >
      <span
        class="font-display text-foreground-muted text-5xl font-bold opacity-40"
        data-testid="monogram"
      >
        {firstLetter(props.name)}
      </span>
    </div>
  );

  const image = (layer: Layer, alt: string) => (
    <Show when={httpsImageUrl(layerUrl(layer) ?? "")}>
      {(src) => (
        <img
          src={src()}
          alt={alt}
          loading="lazy"
          draggable={false}
          class="absolute inset-0 size-full object-cover object-top"
          style={{
            opacity: front() === layer ? 1 : 0,
            transition: `opacity ${CROSSFADE_MS}ms ease-in-out`,
            visibility: failed()[layer] ? "hidden" : "visible",
          }}
          onError={() => setFailed((f) => ({ ...f, [layer]: true }))}
        />
      )}
    </Show>
  );

  return (
    <button
      type="button"
      data-testid="producer-card"
      data-producer={props.name}
      data-wide={props.wide ? "true" : undefined}
      class="bg-surface-raised hover:ring-border-emphasis focus-visible:ring-focus-ring w-full overflow-hidden rounded-lg text-left transition-shadow hover:ring-1 focus-visible:ring-2 focus-visible:outline-none"
      onClick={() => props.onClick(visibleUrl())}
    >
      <div
        class="relative w-full overflow-hidden"
        style={{ "aspect-ratio": props.wide ? "33/10" : "16/10" }}
      >
        {monogram()}
        <Show when={urls().length > 0}>
          {image("a", props.name)}
          <Show when={urls().length >= 2}>{image("b", "")}</Show>
        </Show>
      </div>
      <div class="flex flex-col gap-1 px-3 py-2.5" style={{ height: `${BODY_HEIGHT_PX}px` }}>
        <div class="flex min-w-0 items-center gap-2">
          <StatusDot color={props.status} />
          <span class="text-foreground truncate text-sm font-bold">{props.name}</span>
        </div>
        <div class="flex items-center justify-between text-xs">
          <span class="text-foreground-secondary">
            <NumberMorph value={props.objectCount} />
            {props.objectCount === 1 ? " pack" : " packs"}
          </span>
          <span
            class={`font-mono transition-colors duration-500 ${LABEL_COLOUR[props.status]}`}
            data-testid="sync-label"
          >
            {props.syncedCount === props.totalSyncable
              ? "synced"
              : `${props.totalSyncable - props.syncedCount} unsynced`}
          </span>
        </div>
      </div>
    </button>
  );
}

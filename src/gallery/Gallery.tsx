import { createSignal, For, type JSX } from "solid-js";
import { Button } from "../components/ui/Button";
import { NumberMorph } from "../components/ui/NumberMorph";
import { SegmentedControl } from "../components/ui/SegmentedControl";
import { StatusDot, type StatusDotColor } from "../components/ui/StatusDot";
import { formatDuration, formatSize, formatSizeGB, formatTimeAgo } from "../lib/formatting";

const SWATCHES: [string, string][] = [
  ["surface", "bg-surface"],
  ["surface-raised", "bg-surface-raised"],
  ["surface-overlay", "bg-surface-overlay"],
  ["surface-hover", "bg-surface-hover"],
  ["surface-active", "bg-surface-active"],
  ["primary", "bg-primary"],
  ["primary-hover", "bg-primary-hover"],
  ["primary-muted", "bg-primary-muted"],
  ["secondary", "bg-secondary"],
  ["success", "bg-success"],
  ["success-muted", "bg-success-muted"],
  ["warning", "bg-warning"],
  ["warning-muted", "bg-warning-muted"],
  ["error", "bg-error"],
  ["error-muted", "bg-error-muted"],
  ["info-muted", "bg-info-muted"],
];

const DOTS: StatusDotColor[] = ["success", "warning", "error", "info", "primary"];

function Section(props: { title: string; children: JSX.Element }) {
  return (
    <section class="border-border-muted bg-surface-raised/80 flex flex-col gap-3 rounded-lg border p-4">
      <h2 class="font-display text-foreground-secondary text-xs font-semibold tracking-widest uppercase">
        {props.title}
      </h2>
      {props.children}
    </section>
  );
}

function Row(props: { label: string; children: JSX.Element }) {
  return (
    <div class="flex items-center justify-between gap-4 font-mono text-xs">
      <span class="text-foreground-muted">{props.label}</span>
      <span class="text-foreground-secondary">{props.children}</span>
    </div>
  );
}

export function Gallery() {
  const [sort, setSort] = createSignal<"recent" | "name" | "packs">("recent");
  const [filter, setFilter] = createSignal<"all" | "synced" | "unsynced">("unsynced");
  const [count, setCount] = createSignal(1284);
  const now = Date.now();
  const ago = (seconds: number) => formatTimeAgo(new Date(now - seconds * 1000).toISOString(), now);

  return (
    <main class="bg-surface text-foreground min-h-screen p-8" data-testid="gallery">
      <header class="mb-6 flex items-baseline justify-between">
        <h1 class="font-display text-primary text-2xl font-bold">quillbox</h1>
        <span class="text-foreground-muted font-mono text-xs">shared controls</span>
      </header>
      <div class="grid grid-cols-[repeat(auto-fill,minmax(300px,1fr))] gap-4">
        <Section title="Buttons">
          <div class="flex flex-wrap items-center gap-4">
            <Button>sync</Button>
            <Button variant="secondary">refresh</Button>
            <Button variant="danger">sign out</Button>
            <Button disabled title="Operation in progress">
              sync
            </Button>
          </div>
        </Section>
        <Section title="Status">
          <div class="flex items-center gap-4">
            <For each={DOTS}>
              {(color) => (
                <span class="text-foreground-secondary flex items-center gap-1.5 font-mono text-xs">
                  <StatusDot color={color} />
                  {color}
                </span>
              )}
            </For>
          </div>
          <div class="flex items-center gap-4">
            <StatusDot color="primary" size="sm" pulse />
            <span class="text-foreground-secondary font-mono text-xs">syncing</span>
          </div>
        </Section>
        <Section title="Segments">
          <SegmentedControl
            options={[
              { value: "recent", label: "Recent" },
              { value: "name", label: "Name" },
              { value: "packs", label: "Packs" },
            ]}
            value={sort()}
            onChange={setSort}
          />
          <SegmentedControl
            options={[
              { value: "all", label: "All" },
              { value: "synced", label: "Synced" },
              { value: "unsynced", label: "Missing" },
            ]}
            value={filter()}
            onChange={setFilter}
          />
        </Section>
        <Section title="Numbers">
          <div class="flex items-baseline gap-3">
            <NumberMorph value={count()} class="font-display text-foreground text-3xl font-bold" />
            <span class="text-foreground-muted font-mono text-xs">packs</span>
          </div>
          <div class="flex gap-3">
            <Button variant="secondary" onClick={() => setCount((n) => n + 250)}>
              add
            </Button>
            <Button variant="secondary" onClick={() => setCount(0)}>
              clear
            </Button>
          </div>
        </Section>
        <Section title="Sizes and times">
          <Row label="formatSize(512)">{formatSize(512)}</Row>
          <Row label="formatSize(1536000)">{formatSize(1536000)}</Row>
          <Row label="formatSizeGB(812 GB)">{formatSizeGB(812 * 1024 ** 3)}</Row>
          <Row label="formatDuration(65 s)">{formatDuration(65_000)}</Row>
          <Row label="formatDuration(1 h)">{formatDuration(3_600_000)}</Row>
          <Row label="3 hours ago">{ago(3 * 3600)}</Row>
          <Row label="a day ago">{ago(24 * 3600)}</Row>
        </Section>
        <Section title="Type">
          <p class="font-display text-foreground text-xl font-bold">Space Grotesk, display</p>
          <p class="text-foreground text-sm font-medium">Manrope, the page's text — Ąę Жж Ωω ỹ</p>
          <p class="text-foreground-secondary font-mono text-xs">
            IBM Plex Mono · 4 / 10 • 40% • 1 failed
          </p>
        </Section>
        <Section title="Colours">
          <div class="grid grid-cols-4 gap-2">
            <For each={SWATCHES}>
              {([name, swatch]) => (
                <div class="flex flex-col gap-1">
                  <div class={`border-border h-8 rounded border ${swatch}`} />
                  <span class="text-foreground-muted truncate font-mono text-[10px]">{name}</span>
                </div>
              )}
            </For>
          </div>
        </Section>
      </div>
    </main>
  );
}

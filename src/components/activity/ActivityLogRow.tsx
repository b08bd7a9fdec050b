import { Show } from "solid-js";
import type { LogCategory, LogIcon } from "./log-rows";

const CATEGORY_CLASSES: Record<LogCategory, string> = {
  auth: "bg-info-muted text-info",
  index: "bg-info-muted text-info",
  scan: "bg-primary-muted text-primary",
  download: "bg-success-muted text-success",
  error: "bg-error-muted text-error",
  warning: "bg-warning-muted text-warning",
  retry: "bg-warning-muted text-warning",
  info: "bg-surface-overlay text-foreground-secondary",
  skipped: "bg-surface-overlay text-foreground-muted",
};

const ICONS: Record<LogIcon, { glyph: string; class: string }> = {
  spinner: { glyph: "\u25F7", class: "text-foreground-muted inline-block animate-spin" },
  check: { glyph: "\u2713", class: "text-success" },
  error: { glyph: "\u2717", class: "text-error" },
  info: { glyph: "\u2139", class: "text-foreground-muted" },
  none: { glyph: "\u00B7", class: "text-foreground-muted opacity-40" },
};

export interface ActivityLogRowProps {
  category: LogCategory;
  icon?: LogIcon;
  message: string;
  detail?: string;
  progress?: number;
}

export function ActivityLogRow(props: ActivityLogRowProps) {
  const icon = () => ICONS[props.icon ?? "none"];
  return (
    <div class="flex items-center gap-2 py-1.5 text-xs" data-testid="log-row">
      <div class="flex w-[5.5rem] shrink-0 items-center gap-2">
        <span
          class={`rounded px-1.5 py-0.5 font-mono text-[10px] font-medium tracking-wider ${CATEGORY_CLASSES[props.category]}`}
        >
          {props.category}
        </span>
        <span class="flex w-3 justify-center text-xs" data-icon={props.icon ?? "none"}>
          <span class={icon().class}>{icon().glyph}</span>
        </span>
      </div>
      <span class="text-foreground-secondary min-w-0 flex-1 truncate">{props.message}</span>
      <Show when={props.detail !== undefined}>
        <span class="text-foreground-muted shrink-0 font-mono">{props.detail}</span>
      </Show>
      <Show when={props.progress !== undefined}>
        <div class="bg-success-muted h-1 w-24 shrink-0 overflow-hidden rounded-full">
          <div
            class="bg-success h-full rounded-full"
            style={{ width: `${props.progress}%`, transition: "width 200ms linear" }}
          />
        </div>
      </Show>
    </div>
  );
}

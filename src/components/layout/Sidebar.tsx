// The sidebar: name and library counts, the producers with files to download, the update
// indicator, and either the totals with refresh and settings or the live run with cancel.
import { Match, Show, Switch } from "solid-js";
import type { FilteredProducerSummary, UpdaterStatus } from "../../lib/bindings";
import { handleDragRegionMouseDown } from "../../lib/drag-region";
import { formatCount } from "../../lib/formatting";
import type { RunOutcome } from "../../screens/run-outcome";
import { MissingBreakdown } from "../activity/MissingBreakdown";
import { Button } from "../ui/Button";

export interface LastSyncResult {
  ok: boolean;
  failedCount: number;
}

// What the sidebar shows of the library.
export interface SidebarLibrary {
  stats: { objects: number; files: number; size: string };
  producers: FilteredProducerSummary[];
  lastRefreshed: string | null;
  lastSyncResult: LastSyncResult | null;
  // Why the library cannot be synced or read, in words; said instead of its sync status.
  problem: string | null;
  // Whether the folder check and the library have answered, so the sync status can be told.
  settled: boolean;
}

// Whether a run can start, and the one running or last run.
export interface SidebarRun {
  disabled: boolean;
  disabledReason: string | null;
  active: boolean;
  statusText: string;
  progressText: string;
  elapsedText: string;
  progressPercent: number;
  cancelling: boolean;
  // The last run's failure or cancel in words, until the next run starts.
  lastOutcome: RunOutcome | null;
  // The last run's log can still be read (it is kept until the next run starts).
  hasLog: boolean;
}

export interface SidebarUpdate {
  available: boolean;
  status: UpdaterStatus;
}

export interface SidebarActions {
  onNavigateProducer: (name: string) => void;
  onSync: () => void;
  onRefresh: () => void;
  onOpenSettings: () => void;
  onOpenLog: () => void;
  onCancel: () => void;
  onOpenUpdateSheet: () => void;
}

export interface SidebarProps {
  library: SidebarLibrary;
  run: SidebarRun;
  update: SidebarUpdate;
  actions: SidebarActions;
}

export const OPERATION_IN_PROGRESS = "Operation in progress";

export function updateLabel(status: UpdaterStatus): string {
  if (status.status === "ready_to_install") return `v${status.version} ready`;
  if (status.status === "update_available") return `v${status.version} available`;
  return "update available";
}

function StatRow(props: { label: string; children: string }) {
  return (
    <div class="flex justify-between gap-2 font-mono text-xs">
      <span class="text-foreground-muted">{props.label}</span>
      <span class="text-foreground-secondary">{props.children}</span>
    </div>
  );
}

export function Sidebar(props: SidebarProps) {
  const disabledTitle = () =>
    props.run.disabled && props.run.disabledReason ? props.run.disabledReason : undefined;
  return (
    <div class="flex h-full flex-col overflow-hidden" data-testid="sidebar">
      <div class="shrink-0 px-3" onMouseDown={handleDragRegionMouseDown}>
        <div class="h-drag" />
        <div class="font-display text-primary text-xl font-bold">quillbox</div>
        <Show when={props.library.producers.length > 0}>
          <div class="text-foreground-muted font-mono text-xs" data-testid="sidebar-counts">
            {props.library.producers.length} producers · {formatCount(props.library.stats.objects)}{" "}
            packs
          </div>
        </Show>
      </div>

      <div class="styled-scrollbar min-h-0 flex-1 overflow-y-auto p-3">
        <MissingBreakdown
          producers={props.library.producers}
          problem={props.library.problem}
          settled={props.library.settled}
          onNavigate={props.actions.onNavigateProducer}
          onSync={props.actions.onSync}
          syncDisabled={props.run.disabled || props.run.active}
          syncDisabledReason={props.run.active ? OPERATION_IN_PROGRESS : props.run.disabledReason}
        />
      </div>

      <Show when={props.update.available}>
        <div class="px-3">
          <button
            type="button"
            class="bg-primary/10 hover:bg-primary/20 flex w-full items-center gap-2 rounded-md px-2 py-1.5 transition-colors"
            onClick={() => props.actions.onOpenUpdateSheet()}
            data-testid="update-indicator"
          >
            <span class="bg-primary size-1.5 shrink-0 rounded-full" />
            <span class="text-primary truncate font-mono text-xs">
              {updateLabel(props.update.status)}
            </span>
          </button>
        </div>
      </Show>

      <div class="shrink-0 p-3">
        <Switch>
          <Match when={!props.run.active}>
            <div class="flex flex-col gap-3" data-testid="sidebar-idle">
              <Show when={props.library.stats.objects > 0}>
                <div class="flex flex-col gap-0.5">
                  <StatRow label="Packs">{formatCount(props.library.stats.objects)}</StatRow>
                  <StatRow label="Files">{formatCount(props.library.stats.files)}</StatRow>
                  <StatRow label="Size">{props.library.stats.size}</StatRow>
                  <div class="mt-1 flex justify-between gap-2 font-mono text-xs">
                    <span class="text-foreground-muted">Refreshed</span>
                    <span class="text-foreground-secondary">
                      {props.library.lastRefreshed ?? "never"}
                      <Show when={props.library.lastSyncResult}>
                        {(result) => (
                          <Show
                            when={result().ok}
                            fallback={
                              <span class="text-error"> {result().failedCount} failed</span>
                            }
                          >
                            <span class="text-success"> ✓</span>
                          </Show>
                        )}
                      </Show>
                    </span>
                  </div>
                </div>
              </Show>
              <Show when={props.run.lastOutcome}>
                {(outcome) => (
                  <button
                    type="button"
                    title={props.run.hasLog ? "View activity log" : undefined}
                    disabled={!props.run.hasLog}
                    class={`text-foreground-secondary rounded-md border px-2 py-1.5 text-left text-xs break-words enabled:hover:brightness-110 ${
                      outcome().tone === "error"
                        ? "border-error bg-error-muted"
                        : "border-warning bg-warning-muted"
                    }`}
                    data-testid="run-outcome"
                    data-tone={outcome().tone}
                    onClick={() => props.actions.onOpenLog()}
                  >
                    {outcome().text}
                  </button>
                )}
              </Show>
              {/* Said above already, where the library's status is. */}
              <Show when={props.run.disabled && props.run.disabledReason && !props.library.problem}>
                <div
                  class="border-warning bg-warning-muted text-foreground-secondary rounded-md border px-2 py-1.5 text-xs"
                  data-testid="sync-disabled-reason"
                >
                  {props.run.disabledReason}
                </div>
              </Show>
              <div class="flex items-center justify-between">
                <Button
                  disabled={props.run.disabled}
                  title={disabledTitle()}
                  onClick={() => props.actions.onRefresh()}
                >
                  refresh
                </Button>
                <Show when={props.run.hasLog}>
                  <Button
                    variant="secondary"
                    title="View activity log"
                    onClick={() => props.actions.onOpenLog()}
                  >
                    log
                  </Button>
                </Show>
                <Button variant="secondary" onClick={() => props.actions.onOpenSettings()}>
                  settings
                </Button>
              </div>
            </div>
          </Match>
          <Match when={props.run.active}>
            <div class="flex flex-col gap-2" data-testid="sidebar-active">
              <button
                type="button"
                title="View activity log"
                class="hover:bg-surface-hover flex w-full flex-col gap-2 rounded-md p-1 text-left transition-colors"
                onClick={() => props.actions.onOpenLog()}
              >
                <div class="flex items-center gap-2">
                  <span class="bg-info animate-pulse size-2 shrink-0 rounded-full" />
                  <span class="text-foreground truncate text-sm font-medium">
                    {props.run.statusText}
                  </span>
                </div>
                <div class="bg-surface-active h-1.5 w-full overflow-hidden rounded-full">
                  <div
                    class="bg-primary h-full rounded-full transition-[width] duration-500"
                    style={{ width: `${props.run.progressPercent}%` }}
                  />
                </div>
                <div class="text-foreground-muted flex justify-between gap-2 font-mono text-xs">
                  <span class="truncate">{props.run.progressText}</span>
                  <span>{props.run.elapsedText}</span>
                </div>
              </button>
              <div class="flex justify-center">
                <Button
                  variant="danger"
                  disabled={props.run.cancelling}
                  onClick={() => props.actions.onCancel()}
                >
                  {props.run.cancelling ? "cancelling…" : "cancel"}
                </Button>
              </div>
            </div>
          </Match>
        </Switch>
      </div>
    </div>
  );
}

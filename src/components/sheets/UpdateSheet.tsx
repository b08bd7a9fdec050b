// The update panel: the updater's state with the action that fits it, following it live.
import { Match, Show, Switch } from "solid-js";
import type { UpdaterStatus } from "../../lib/bindings";
import { useUpdater } from "../../state/updater";
import { Button } from "../ui/Button";
import { EscButton } from "./Sheet";

export interface UpdateSheetProps {
  onDismiss: () => void;
}

type Of<S extends UpdaterStatus["status"]> = Extract<UpdaterStatus, { status: S }>;

// The action that fits the state on the left, the way out on the right.
function Actions(props: {
  action: string;
  onAction: () => void;
  dismissLabel: string;
  onDismiss: () => void;
}) {
  return (
    <div class="flex justify-between">
      <Button onClick={() => props.onAction()}>{props.action}</Button>
      <Button variant="secondary" onClick={() => props.onDismiss()}>
        {props.dismissLabel}
      </Button>
    </div>
  );
}

export function UpdateSheet(props: UpdateSheetProps) {
  const updater = useUpdater();
  const status = () => updater.status();
  const as = <S extends UpdaterStatus["status"]>(s: S) =>
    status().status === s ? (status() as Of<S>) : undefined;

  return (
    <div class="flex flex-col gap-4" data-testid="update-sheet">
      <div class="flex items-center justify-between">
        <h2 class="font-display text-foreground text-lg font-bold">Software Update</h2>
        <EscButton onClick={props.onDismiss} />
      </div>
      <Switch fallback={<p class="text-foreground-secondary text-sm">No updates available.</p>}>
        <Match when={as("checking")}>
          <div class="flex items-center gap-3">
            <div class="border-primary animate-spin size-4 rounded-full border-2 border-t-transparent" />
            <p class="text-foreground-secondary text-sm">Checking for updates...</p>
          </div>
        </Match>
        <Match when={as("update_available")}>
          {(s) => (
            <div class="flex flex-col gap-3">
              <p class="text-foreground text-sm">
                Version <span class="font-mono font-medium">{s().version}</span> is available.
              </p>
              <Show when={s().notes}>
                <div class="bg-surface-active text-foreground-secondary max-h-40 overflow-y-auto rounded-md p-3 font-mono text-xs whitespace-pre-wrap">
                  {s().notes}
                </div>
              </Show>
              <Actions
                action="download"
                onAction={() => updater.downloadUpdate()}
                dismissLabel="later"
                onDismiss={props.onDismiss}
              />
            </div>
          )}
        </Match>
        <Match when={as("downloading")}>
          {(s) => (
            <div class="flex flex-col gap-2">
              <p class="text-foreground text-sm">Downloading v{s().version}...</p>
              <div class="bg-surface-active h-1.5 w-full overflow-hidden rounded-full">
                <div
                  class="bg-primary h-full rounded-full transition-[width] duration-300"
                  style={{ width: `${s().progress}%` }}
                />
              </div>
              <p class="text-foreground-muted font-mono text-xs">{Math.round(s().progress)}%</p>
            </div>
          )}
        </Match>
        <Match when={as("ready_to_install")}>
          {(s) => (
            <div class="flex flex-col gap-3">
              <p class="text-foreground text-sm">Version {s().version} is ready to install.</p>
              <Actions
                action="restart to apply"
                onAction={() => updater.installAndRestart()}
                dismissLabel="later"
                onDismiss={props.onDismiss}
              />
            </div>
          )}
        </Match>
        <Match when={as("error")}>
          {(s) => (
            <div class="flex flex-col gap-3">
              <div class="border-error/30 bg-error/10 text-error rounded-md border p-3 font-mono text-xs">
                {s().message}
              </div>
              <Actions
                action="retry"
                onAction={() => updater.checkForUpdate()}
                dismissLabel="dismiss"
                onDismiss={props.onDismiss}
              />
            </div>
          )}
        </Match>
      </Switch>
    </div>
  );
}

// The settings panel: sync folder, last index, account, extraction cache, clean-up on exit and
// telemetry. Every change is written to the configuration at once.
import { createResource, createSignal, Show, type JSX } from "solid-js";
import { commands } from "../../lib/bindings";
import { unwrapResult } from "../../lib/command-client";
import { reportError } from "../../lib/errors";
import { formatSize } from "../../lib/formatting";
import { abbreviatePath, homeDir } from "../../lib/paths";
import { chooseFolder } from "../../lib/window-controls";
import { useAuth } from "../../state/auth";
import { useConfig } from "../../state/config";
import { useSync } from "../../state/sync";
import { OPERATION_IN_PROGRESS } from "../layout/Sidebar";
import { Button } from "../ui/Button";
import { EscButton } from "./Sheet";

export interface SettingsPanelProps {
  onDismiss: () => void;
  lastIndexed: string | null;
}

function Section(props: { label: string; children: JSX.Element }) {
  return (
    <section class="flex flex-col gap-2">
      <h3 class="text-foreground-muted text-sm">{props.label}</h3>
      <div class="flex items-center justify-between gap-4">{props.children}</div>
    </section>
  );
}

export function SettingsPanel(props: SettingsPanelProps) {
  const config = useConfig();
  const auth = useAuth();
  const sync = useSync();
  const busy = () => sync.isActive();
  const busyTitle = () => (busy() ? OPERATION_IN_PROGRESS : undefined);

  const [home] = createResource(async () => {
    try {
      return await homeDir();
    } catch (error) {
      reportError("Reading the home folder failed:", error);
      return null;
    }
  });
  const [changing, setChanging] = createSignal(false);
  const [clearing, setClearing] = createSignal(false);
  const [toggled, setToggled] = createSignal(false);

  // A failed check reads as signed out and is reported, rather than taking the page down.
  const [signedIn, { mutate: setSignedIn }] = createResource(async () => {
    try {
      return unwrapResult(await commands.hasCredentials());
    } catch (error) {
      reportError("Checking stored credentials failed:", error);
      return false;
    }
  });

  const [cacheSize, { refetch: refetchCacheSize }] = createResource(
    () => config.syncDir(),
    async (syncDir) => {
      if (syncDir === "") return 0;
      try {
        return unwrapResult(await commands.getExtractionCacheSize(syncDir));
      } catch (error) {
        reportError("Reading the extraction cache size failed:", error);
        return 0;
      }
    },
  );
  // A folder of "" is falsy for the resource's source, so it is answered here without asking.
  const size = () => (config.syncDir() === "" ? 0 : cacheSize.loading ? null : (cacheSize() ?? 0));

  const save = (change: Parameters<typeof config.updateConfig>[0]) =>
    config.updateConfig(change).catch((error: unknown) => {
      reportError("Saving the settings failed:", error);
    });

  const changeFolder = async () => {
    const current = config.config();
    if (!current) return;
    let chosen: string | null;
    try {
      chosen = await chooseFolder("Choose Sync Directory", current.syncDir);
    } catch (error) {
      reportError("Folder selection failed:", error);
      return;
    }
    if (typeof chosen !== "string" || chosen === "") return;
    setChanging(true);
    try {
      await save((latest) => ({ ...latest, syncDir: chosen }));
    } finally {
      setChanging(false);
    }
  };

  const signOut = async () => {
    try {
      unwrapResult(await commands.deleteCredentials());
    } catch (error) {
      reportError("Signing out failed:", error);
      return;
    }
    auth.dismissLogin();
    setSignedIn(false);
  };

  const clearCache = async () => {
    const syncDir = config.syncDir();
    if (syncDir === "") return;
    setClearing(true);
    try {
      unwrapResult(await commands.clearExtractionCache(syncDir));
      await refetchCacheSize();
    } catch (error) {
      reportError("Clearing the extraction cache failed:", error);
    } finally {
      setClearing(false);
    }
  };

  const shownPath = () => {
    const dir = config.syncDir();
    const h = home();
    return h && dir ? abbreviatePath(dir, h) : null;
  };

  return (
    <div class="flex flex-col gap-6" data-testid="settings-panel">
      <div class="flex items-center justify-between">
        <h2 class="font-display text-foreground text-lg font-bold">Settings</h2>
        <EscButton onClick={props.onDismiss} />
      </div>

      <Section label="Sync directory">
        <Show
          when={shownPath()}
          fallback={
            <span class="text-foreground-muted min-w-0 truncate font-mono text-xs">
              {config.syncDir()}
            </span>
          }
        >
          <span
            class="text-foreground-secondary min-w-0 truncate font-mono text-xs"
            data-testid="sync-dir"
          >
            {shownPath()}
          </span>
        </Show>
        <Button
          variant="secondary"
          disabled={changing() || busy()}
          title={busyTitle()}
          onClick={() => void changeFolder()}
        >
          Change
        </Button>
      </Section>

      <Section label="Index">
        <span class="text-foreground-secondary font-mono text-xs">
          {props.lastIndexed !== null ? `Indexed ${props.lastIndexed}` : "Never indexed"}
        </span>
      </Section>

      <Section label="Account">
        <Show
          when={signedIn() === true}
          fallback={<span class="text-foreground-muted text-xs">Not signed in</span>}
        >
          <span class="text-foreground-secondary text-xs">Signed in</span>
          <button
            type="button"
            class="text-foreground-secondary hover:text-foreground text-sm transition-colors disabled:cursor-not-allowed disabled:opacity-50"
            disabled={busy()}
            title={busyTitle()}
            onClick={() => void signOut()}
          >
            Sign out
          </button>
        </Show>
      </Section>

      <Section label="Extraction cache">
        <span class="text-foreground-secondary font-mono text-xs" data-testid="cache-size">
          {size() === null ? "..." : formatSize(size() ?? 0)}
        </span>
        <Button
          variant="secondary"
          disabled={clearing() || size() === 0 || size() === null || busy()}
          title={busyTitle()}
          onClick={() => void clearCache()}
        >
          Clear
        </Button>
      </Section>

      <Section label="Cache cleanup">
        <span class="text-foreground-secondary text-xs">
          {config.config()?.clearCacheOnExit
            ? "Clear extraction cache on exit"
            : "Keep extraction cache between sessions"}
        </span>
        <Button
          variant="secondary"
          onClick={() =>
            void save((latest) => ({ ...latest, clearCacheOnExit: !latest.clearCacheOnExit }))
          }
        >
          {config.config()?.clearCacheOnExit ? "Disable" : "Enable"}
        </Button>
      </Section>

      <section class="flex flex-col gap-2">
        <h3 class="text-foreground-muted text-sm">Telemetry</h3>
        <div class="flex items-center justify-between gap-4">
          <div class="flex flex-col">
            <span class="text-foreground-secondary text-xs">
              {config.config()?.telemetryConsent === "granted"
                ? "Anonymous data collection enabled"
                : "No data collected"}
            </span>
            <Show when={toggled()}>
              <span class="text-foreground-muted text-xs">Takes effect on next launch</span>
            </Show>
          </div>
          <Button
            variant="secondary"
            onClick={() => {
              setToggled(true);
              void save((latest) => ({
                ...latest,
                telemetryConsent: latest.telemetryConsent === "granted" ? "denied" : "granted",
              }));
            }}
          >
            {config.config()?.telemetryConsent === "granted" ? "Disable" : "Enable"}
          </Button>
        </div>
      </section>
    </div>
  );
}

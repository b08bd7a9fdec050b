// The root view inside every store: validates the sync folder, owns the run flows and their
// clocks, and wires the window shell, sidebar, library browser and sheets.
import { useQueryClient } from "@tanstack/solid-query";
import { createEffect, createResource, createSignal, on, onCleanup, Show } from "solid-js";
import { ActivityLog } from "../components/activity/ActivityLog";
import { AppShell } from "../components/layout/AppShell";
import {
  Sidebar,
  type SidebarActions,
  type SidebarLibrary,
  type SidebarRun,
  type SidebarUpdate,
} from "../components/layout/Sidebar";
import { loadSidebarWidth } from "../components/layout/sidebar-width";
import { LoginDialog } from "../components/sheets/LoginDialog";
import { SettingsPanel } from "../components/sheets/SettingsPanel";
import { EscButton, Sheet } from "../components/sheets/Sheet";
import { UpdateSheet } from "../components/sheets/UpdateSheet";
import { commands, type StartupValidation } from "../lib/bindings";
import { reportError } from "../lib/errors";
import { createClock, createElapsedText } from "../lib/clock";
import { formatSizeGB, formatTimeAgo } from "../lib/formatting";
import { liveProps } from "../lib/live-props";
import { listenForInvalidation } from "../lib/query-invalidation";
import { rootReasonMessage } from "../lib/sync-folder-reasons";
import { useAuth } from "../state/auth";
import { useConfig } from "../state/config";
import { useLibrary } from "../state/library";
import { useSync } from "../state/sync";
import { useUpdater } from "../state/updater";
import { Dashboard, type DashboardProps } from "./Dashboard";
import { createRunFlows } from "./run-flows";

export { rootReasonMessage };

// A folder check's answer, with the folder it was given for.
type CheckedFolder = StartupValidation & { syncDir: string };

export function AppContent() {
  const client = useQueryClient();
  const config = useConfig();
  const auth = useAuth();
  const updater = useUpdater();
  const library = useLibrary();
  const sync = useSync();

  onCleanup(listenForInvalidation(client));

  // Keyed by the folder's text alone: saving another setting publishes a new configuration with
  // the same folder, which must neither validate again nor show the folder as missing meanwhile.
  // The folder can also become unusable while the window is open (made read-only, removed): it is
  // checked again after each run and when the library cannot be read, and the last answer for
  // this folder stands while the next is on its way.
  const [validation, { refetch: validateAgain }] = createResource(
    () => config.syncDir(),
    async (syncDir): Promise<CheckedFolder> => {
      if (syncDir === "") return { syncDir, ready: false, reason: "missing_sync_dir" };
      try {
        return { syncDir, ...(await commands.startupValidate(syncDir)) };
      } catch (error) {
        reportError("Sync folder validation failed:", error);
        return { syncDir, ready: false, reason: null };
      }
    },
  );
  const checked = (): CheckedFolder | null => {
    const latest = validation.latest;
    return latest && latest.syncDir === config.syncDir() ? latest : null;
  };
  const rootReady = () => checked()?.ready ?? false;
  const rootReason = () => checked()?.reason ?? "missing_sync_dir";
  const syncDisabledReason = () =>
    rootReady() ? null : rootReasonMessage(rootReason(), config.syncDir());
  // Said where the sidebar would otherwise call everything synced.
  const libraryProblem = (): string | null => {
    if (!checked()) return null;
    if (!rootReady()) return syncDisabledReason() ?? "The sync folder cannot be used.";
    if (library.status() === "error") {
      const words = library.errorMessage() ?? "the library could not be read";
      return words.charAt(0).toUpperCase() + words.slice(1);
    }
    return null;
  };
  createEffect(
    on(sync.isActive, (active, wasActive) => {
      if (wasActive && !active) void validateAgain();
    }),
  );
  createEffect(
    on(
      () => library.status() === "error",
      (failed) => {
        if (failed && checked()) void validateAgain();
      },
    ),
  );

  const flows = createRunFlows({ config: config.config, auth, sync, rootReady });
  // How the last sync ended, from its report, until this page runs one itself.
  createEffect(on(config.syncDir, (syncDir) => void flows.loadLastOutcome(syncDir)));

  const [logSheetOpen, setLogSheetOpen] = createSignal(false);
  const [settingsOpen, setSettingsOpen] = createSignal(false);
  const [updateSheetOpen, setUpdateSheetOpen] = createSignal(false);
  const [sidebarWidth, setSidebarWidth] = createSignal(loadSidebarWidth());
  const [pendingProducer, setPendingProducer] =
    createSignal<DashboardProps["pendingProducer"]>(null);
  const elapsedText = createElapsedText(() => sync.isActive());
  // "Refreshed 5 minutes ago" moves on by itself.
  const minute = createClock(60_000);

  const lastIndexed = () => {
    minute();
    const at = library.generatedAt();
    return at ? formatTimeAgo(at) : null;
  };

  const refreshFromView = () =>
    flows.handleRefreshIndex().catch((error: unknown) => {
      reportError("Unhandled index refresh error:", error);
    });

  const dismissUpdateSheet = () => {
    setUpdateSheetOpen(false);
    updater.dismissUpdate();
  };

  const sidebarLibrary = liveProps<SidebarLibrary>({
    stats: () => {
      const stats = library.stats();
      return {
        objects: stats.totalObjects,
        files: stats.totalFiles,
        size: formatSizeGB(stats.totalSize),
      };
    },
    producers: library.producers,
    lastRefreshed: lastIndexed,
    lastSyncResult: flows.lastSyncResult,
    problem: libraryProblem,
    settled: () => checked() !== null && library.status() !== "loading",
  });
  const sidebarRun = liveProps<SidebarRun>({
    disabled: () => !rootReady(),
    disabledReason: syncDisabledReason,
    active: sync.isActive,
    statusText: sync.statusText,
    progressText: sync.progressText,
    elapsedText,
    progressPercent: sync.progressPercent,
    cancelling: flows.cancelling,
    lastOutcome: flows.lastOutcome,
    hasLog: () => sync.state.log.length > 0,
  });
  const sidebarUpdate = liveProps<SidebarUpdate>({
    available: updater.hasUpdate,
    status: updater.status,
  });
  const sidebarActions: SidebarActions = {
    onNavigateProducer: (name) => setPendingProducer({ name, syncFilter: "unsynced" }),
    onSync: () => flows.handleSync(),
    onRefresh: () => void refreshFromView(),
    onCancel: () => flows.handleCancel(),
    onOpenSettings: () => setSettingsOpen(true),
    onOpenLog: () => setLogSheetOpen(true),
    onOpenUpdateSheet: () => setUpdateSheetOpen(true),
  };

  const dashboardProps: DashboardProps = {
    get pendingProducer() {
      return pendingProducer();
    },
    onRefreshIndex: refreshFromView,
    get rootReady() {
      return rootReady();
    },
    get rootReason() {
      return rootReason();
    },
    get syncDir() {
      return config.syncDir();
    },
    onCancel: () => flows.handleCancel(),
    get cancelling() {
      return flows.cancelling();
    },
    onSyncObjects: (objectIds) => flows.handleSyncObjects(objectIds),
  };

  return (
    <>
      <AppShell
        sidebarWidth={sidebarWidth()}
        onSidebarWidth={setSidebarWidth}
        sidebar={
          <Sidebar
            library={sidebarLibrary}
            run={sidebarRun}
            update={sidebarUpdate}
            actions={sidebarActions}
          />
        }
      >
        <Dashboard {...dashboardProps} />
      </AppShell>
      <LoginDialog onLogin={flows.handleLogin} />
      <Sheet
        open={logSheetOpen()}
        onDismiss={() => setLogSheetOpen(false)}
        width="43.75rem"
        label="Activity Log"
      >
        <Show when={logSheetOpen()}>
          <div class="mb-4 flex items-center justify-between">
            <h2 class="font-display text-foreground text-lg font-bold">Activity Log</h2>
            <EscButton onClick={() => setLogSheetOpen(false)} />
          </div>
          <ActivityLog />
        </Show>
      </Sheet>
      <Sheet
        open={settingsOpen()}
        onDismiss={() => setSettingsOpen(false)}
        width="28rem"
        label="Settings"
      >
        <Show when={settingsOpen()}>
          <SettingsPanel onDismiss={() => setSettingsOpen(false)} lastIndexed={lastIndexed()} />
        </Show>
      </Sheet>
      <Sheet open={updateSheetOpen()} onDismiss={dismissUpdateSheet} width="28rem" label="Update">
        <Show when={updateSheetOpen()}>
          <UpdateSheet onDismiss={dismissUpdateSheet} />
        </Show>
      </Sheet>
    </>
  );
}

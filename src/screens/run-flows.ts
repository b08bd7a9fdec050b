// The flows that start, follow and cancel runs (the sync of the library or of chosen objects, the
// refresh of the catalog), and the sign-in that resumes an interrupted one.
import { createSignal, type Accessor } from "solid-js";
import { trackEvent } from "../lib/analytics";
import {
  commands,
  type AppConfig,
  type CommandError as RunError,
  type RuntimeEvent,
} from "../lib/bindings";
import { createRunChannel, unwrapResult } from "../lib/command-client";
import { reportError } from "../lib/errors";
import type { AuthStore } from "../state/auth";
import type { SyncStore } from "../state/sync";
import type { LastSyncResult } from "../components/layout/Sidebar";
import {
  cancelledRun,
  failedFiles,
  failedRun,
  outcomeOfLastRuns,
  type RunKind,
  type RunOutcome,
} from "./run-outcome";

// The one sign-in failure that proves the stored password wrong; any other (an outage, a changed
// sign-in page) keeps it.
export const INVALID_CREDENTIALS = "Login failed: invalid email or password";
export const DEFAULT_REQUEST_TIMEOUT_MS = 25000;

export interface RunFlowDeps {
  config: Accessor<AppConfig | null>;
  auth: AuthStore;
  sync: SyncStore;
  rootReady: Accessor<boolean>;
}

export interface RunFlows {
  handleSync(): void;
  handleSyncObjects(objectIds: string[]): void;
  handleRefreshIndex(): Promise<void>;
  handleCancel(): void;
  handleLogin(email: string, password: string, remember: boolean): Promise<void>;
  lastSyncResult: Accessor<LastSyncResult | null>;
  // The last run's failure, cancel or failed files in words; null after a run that went well and
  // from the start of the next run.
  lastOutcome: Accessor<RunOutcome | null>;
  // Reads how the last sync or refresh, whichever ended last, ended from the catalog, for a page
  // that did not see it.
  loadLastOutcome(syncDir: string): Promise<void>;
  cancelling: Accessor<boolean>;
  activeRunId: Accessor<string | null>;
}

// The back end's texts begin with a code for programs ("keyring_error: …"); people read the rest.
export function withoutCode(text: string): string {
  return text.replace(/^[a-z]+(?:_[a-z]+)+: /, "");
}

function isRunError(value: unknown): value is RunError {
  return (
    typeof value === "object" &&
    value !== null &&
    typeof (value as { code?: unknown }).code === "string"
  );
}

export function createRunFlows(deps: RunFlowDeps): RunFlows {
  const { auth, sync } = deps;
  const [lastSyncResult, setLastSyncResult] = createSignal<LastSyncResult | null>(null);
  const [lastOutcome, setLastOutcome] = createSignal<RunOutcome | null>(null);
  // Counts run starts, so that an answer read for an earlier run never overwrites a newer one's.
  let runsStarted = 0;
  const [cancelling, setCancelling] = createSignal(false);
  const [activeRunId, setActiveRunId] = createSignal<string | null>(null);
  // A run whose command has been called, with or without its id yet.
  let runInFlight = false;
  // A cancel pressed before the run's first event, sent as soon as the id is known.
  let cancelPending = false;
  // Credentials stored for one run only ("Remember me" off): deleted when the next run ends.
  let forgetAfterRun = false;

  const sendCancel = (runId: string) => {
    const syncDir = deps.config()?.syncDir ?? "";
    // The run ends with "cancelled" or finishes on its own; either way the flow sees it.
    commands
      .cancelRun(syncDir, runId)
      .catch((error: unknown) => reportError("cannot send the cancel", error));
  };

  const channelFor = () =>
    createRunChannel((event: RuntimeEvent) => {
      if (event.kind === "runStarted") {
        setActiveRunId(event.runId);
        if (cancelPending) {
          cancelPending = false;
          sendCancel(event.runId);
        }
      }
      sync.handleEvent(event);
    });

  const endOneRunCredentials = () => {
    forgetAfterRun = false;
    commands.deleteCredentials().catch((error: unknown) => {
      reportError("Forgetting one-run credentials failed:", error);
    });
  };

  const endRun = () => {
    runInFlight = false;
    cancelPending = false;
    setCancelling(false);
    setActiveRunId(null);
    if (forgetAfterRun) endOneRunCredentials();
  };

  // Whether the run can read stored credentials; otherwise a sign-in is asked for, which resumes
  // the run. A credential store that cannot answer still lets the user sign in for this run.
  const credentialsStored = async (resume: () => void): Promise<boolean> => {
    const stored = await commands.hasCredentials();
    if (stored.status === "error") {
      auth.requestLogin("store-unavailable", resume, withoutCode(stored.error));
      return false;
    }
    if (!stored.data) auth.requestLogin("missing", resume);
    return stored.data;
  };

  const startRun = (objectIds?: string[]) => {
    runsStarted++;
    setLastOutcome(null);
    sync.startSync(objectIds ? { objectIds } : undefined);
    runInFlight = true;
  };

  // The reasons files failed for are in the catalog once the sync has answered.
  const showFailedFiles = async (syncDir: string, failed: number) => {
    const run = runsStarted;
    setLastOutcome(failedFiles(failed, []));
    try {
      const last = unwrapResult(await commands.readLastSync(syncDir));
      if (run === runsStarted && last && last.status === "completed" && last.failed === failed) {
        setLastOutcome(failedFiles(failed, last.causes));
      }
    } catch (error) {
      reportError("Reading the last sync failed:", error);
    }
  };

  // A run's error value branches on its code; anything else is reported and shown in words.
  // The run store keeps the log of a run that failed or was cancelled, so it can still be read.
  const handleRunFailure = async (
    error: unknown,
    resume: () => void,
    otherMessage: string,
    kind: RunKind,
  ): Promise<void> => {
    if (isRunError(error) && (error.code === "credentialsMissing" || error.code === "authFailed")) {
      sync.reset();
      if (error.code === "authFailed" && error.message === INVALID_CREDENTIALS) {
        try {
          await commands.deleteCredentials();
        } catch {
          // Asked again below either way.
        }
      }
      auth.requestLogin("failed", resume);
      return;
    }
    if (isRunError(error) && error.code === "cancelled") {
      setLastOutcome(cancelledRun(kind, sync.state.downloadProgress));
      sync.stop();
      return;
    }
    reportError(otherMessage, error);
    setLastOutcome(failedRun(kind, error));
    sync.stop();
  };

  const runPipeline = async (objectIds?: string[]): Promise<void> => {
    const config = deps.config();
    if (!config) return;
    const resume = () => {
      runPipeline(objectIds).catch((error: unknown) =>
        reportError("Unhandled sync pipeline error:", error),
      );
    };
    if (!(await credentialsStored(resume))) return;
    startRun(objectIds);
    try {
      const scope = sync.pendingFilter()?.objectIds;
      const answer = await commands.executeSync(
        config.syncDir,
        {
          concurrency: config.concurrency,
          retries: config.retries,
          requestTimeoutMs: config.requestTimeoutMs,
          archiveJitterMs: config.archiveJitterMs,
          objectIds: scope ? [...scope] : null,
        },
        channelFor(),
      );
      if (answer.status === "ok") {
        setLastSyncResult({ ok: answer.data.failed === 0, failedCount: answer.data.failed });
        trackEvent("sync_completed", { failed_count: answer.data.failed });
        if (answer.data.failed > 0) await showFailedFiles(config.syncDir, answer.data.failed);
      } else {
        await handleRunFailure(answer.error, resume, "Pipeline error:", "Sync");
      }
    } catch (error) {
      await handleRunFailure(error, resume, "Pipeline error:", "Sync");
    } finally {
      endRun();
    }
  };

  const startPipeline = (objectIds?: string[]) => {
    runPipeline(objectIds).catch((error: unknown) =>
      reportError("Unhandled sync pipeline error:", error),
    );
  };

  const handleRefreshIndex = async (): Promise<void> => {
    const config = deps.config();
    if (!deps.rootReady() || !config) return;
    const resume = () => {
      handleRefreshIndex().catch((error: unknown) =>
        reportError("Unhandled index refresh error:", error),
      );
    };
    if (!(await credentialsStored(resume))) return;
    startRun();
    try {
      const answer = await commands.executeRefresh(
        config.syncDir,
        { requestTimeoutMs: config.requestTimeoutMs, producerFilter: null, maxItems: null },
        channelFor(),
      );
      if (answer.status === "ok") {
        trackEvent("index_refreshed", { object_count: answer.data.totalObjects });
      } else {
        await handleRunFailure(answer.error, resume, "Index refresh error:", "Refresh");
      }
    } catch (error) {
      await handleRunFailure(error, resume, "Index refresh error:", "Refresh");
    } finally {
      endRun();
    }
  };

  return {
    handleSync() {
      if (!deps.rootReady()) return;
      trackEvent("sync_started");
      startPipeline();
    },
    handleSyncObjects(objectIds) {
      if (!deps.rootReady() || objectIds.length === 0) return;
      trackEvent("sync_started", { scoped: "true", object_count: objectIds.length });
      startPipeline([...objectIds]);
    },
    handleRefreshIndex,
    handleCancel() {
      const runId = activeRunId();
      if (runId === null) {
        if (!runInFlight || cancelPending) return;
        cancelPending = true;
        trackEvent("sync_cancelled");
        setCancelling(true);
        return;
      }
      trackEvent("sync_cancelled");
      setCancelling(true);
      sendCancel(runId);
    },
    async handleLogin(email, password, remember) {
      const trimmed = email.trim();
      unwrapResult(
        await commands.validateCredentials({
          email,
          password,
          requestTimeoutMs: deps.config()?.requestTimeoutMs ?? DEFAULT_REQUEST_TIMEOUT_MS,
        }),
      );
      // The run commands read the pair only from the credential store, so it is stored even
      // without "Remember me" and forgotten when the resumed run ends.
      if (trimmed !== "" && password !== "") {
        unwrapResult(await commands.storeCredentials({ email: trimmed, password }));
        forgetAfterRun = !remember;
      }
      const state = auth.state();
      const resume = state.status === "needs-login" ? state.onSuccess : null;
      if (forgetAfterRun && !resume) endOneRunCredentials();
      auth.setAuthenticated();
      resume?.();
    },
    lastSyncResult,
    lastOutcome,
    async loadLastOutcome(syncDir) {
      const run = runsStarted;
      if (syncDir === "") return;
      // Either read may fail alone; the other still tells what it knows.
      const [sync, refresh] = await Promise.allSettled([
        commands.readLastSync(syncDir).then(unwrapResult),
        commands.readLastRefresh(syncDir).then(unwrapResult),
      ]);
      if (sync.status === "rejected") reportError("Reading the last sync failed:", sync.reason);
      if (refresh.status === "rejected") {
        reportError("Reading the last refresh failed:", refresh.reason);
      }
      // A run started meanwhile tells its own outcome.
      if (run !== runsStarted) return;
      setLastOutcome(
        outcomeOfLastRuns(
          sync.status === "fulfilled" ? sync.value : null,
          refresh.status === "fulfilled" ? refresh.value : null,
        ),
      );
    },
    cancelling,
    activeRunId,
  };
}

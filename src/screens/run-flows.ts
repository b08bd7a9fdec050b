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
  cancelling: Accessor<boolean>;
  activeRunId: Accessor<string | null>;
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
    commands.cancelRun(syncDir, runId).catch(() => {
      // The run ends with "cancelled" or finishes on its own; either way the flow sees it.
    });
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

  // A run's error value branches on its code; anything else is only reported.
  const handleRunFailure = async (
    error: unknown,
    resume: () => void,
    otherMessage: string,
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
      sync.reset();
      return;
    }
    reportError(otherMessage, error);
    sync.reset();
  };

  const runPipeline = async (objectIds?: string[]): Promise<void> => {
    const config = deps.config();
    if (!config) return;
    const resume = () => {
      runPipeline(objectIds).catch((error: unknown) =>
        reportError("Unhandled sync pipeline error:", error),
      );
    };
    if (!unwrapResult(await commands.hasCredentials())) {
      auth.requestLogin("missing", resume);
      return;
    }
    sync.startSync(objectIds ? { objectIds } : undefined);
    runInFlight = true;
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
      } else {
        await handleRunFailure(answer.error, resume, "Pipeline error:");
      }
    } catch (error) {
      await handleRunFailure(error, resume, "Pipeline error:");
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
    if (!unwrapResult(await commands.hasCredentials())) {
      auth.requestLogin("missing", resume);
      return;
    }
    sync.startSync();
    runInFlight = true;
    try {
      const answer = await commands.executeRefresh(
        config.syncDir,
        { requestTimeoutMs: config.requestTimeoutMs, producerFilter: null, maxItems: null },
        channelFor(),
      );
      if (answer.status === "ok") {
        trackEvent("index_refreshed", { object_count: answer.data.totalObjects });
      } else {
        await handleRunFailure(answer.error, resume, "Index refresh error:");
      }
    } catch (error) {
      await handleRunFailure(error, resume, "Index refresh error:");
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
    cancelling,
    activeRunId,
  };
}

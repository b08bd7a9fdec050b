// The first-run screen: the sync folder through the native folder dialog, then the telemetry
// consent; writes the first configuration, after which the main page takes its place.
import { createSignal, Match, Switch } from "solid-js";
import { BackdropScreen } from "../components/layout/BackdropScreen";
import { Button } from "../components/ui/Button";
import { trackEvent } from "../lib/analytics";
import { commands, type AppConfig, type TelemetryConsent } from "../lib/bindings";
import { reportError } from "../lib/errors";
import { homeDir, joinPath } from "../lib/paths";
import { rootReasonMessage } from "../lib/sync-folder-reasons";
import { chooseFolder } from "../lib/window-controls";

export interface SetupProps {
  onComplete: (config: AppConfig) => Promise<unknown>;
}

type Step =
  | { step: "welcome" }
  | { step: "telemetry"; syncDir: string }
  | { step: "saving"; syncDir: string };

export const CHOOSE_TITLE = "Choose Sync Directory";

export function firstConfig(syncDir: string, consent: TelemetryConsent): AppConfig {
  return {
    version: 1,
    credentials: null,
    syncDir,
    concurrency: 6,
    retries: 3,
    requestTimeoutMs: 25000,
    archiveJitterMs: 0,
    telemetryConsent: consent,
    clearCacheOnExit: false,
  };
}

export function Setup(props: SetupProps) {
  const [step, setStep] = createSignal<Step>({ step: "welcome" });
  const [choosing, setChoosing] = createSignal(false);
  const [saveError, setSaveError] = createSignal<string | null>(null);
  // Why the folder just chosen cannot be used; the user chooses again.
  const [folderError, setFolderError] = createSignal<string | null>(null);

  const getStarted = async () => {
    setChoosing(true);
    try {
      const home = await homeDir();
      const defaultPath = await joinPath(home, "Documents", "quillbox");
      const chosen = await chooseFolder(CHOOSE_TITLE, defaultPath);
      if (typeof chosen === "string" && chosen !== "") {
        const check = await commands.checkSyncFolder(chosen);
        if (!check.ready) {
          setFolderError(
            rootReasonMessage(check.reason, chosen) ??
              `${chosen} cannot be used as the sync folder.`,
          );
          return;
        }
        setFolderError(null);
        setStep({ step: "telemetry", syncDir: chosen });
      }
    } catch (error) {
      // The dialog could not be shown; the user can try again.
      reportError("Folder selection failed:", error);
    } finally {
      setChoosing(false);
    }
  };

  const choose = async (consent: TelemetryConsent) => {
    const current = step();
    if (current.step !== "telemetry") return;
    setStep({ step: "saving", syncDir: current.syncDir });
    setSaveError(null);
    try {
      await props.onComplete(firstConfig(current.syncDir, consent));
      trackEvent("setup_completed");
    } catch (error) {
      // Back to the choice, with the reason and the same folder, so the user can try again.
      reportError("Saving the first configuration failed:", error);
      setSaveError(error instanceof Error ? error.message : String(error));
      setStep({ step: "telemetry", syncDir: current.syncDir });
    }
  };

  return (
    <BackdropScreen testId="setup">
      <Switch>
        <Match when={step().step === "welcome"}>
          <h1 class="font-display text-primary text-[2.25rem] font-bold tracking-tight">
            welcome to quillbox
          </h1>
          <p class="text-foreground-body mt-4 text-base leading-relaxed">
            Sync your MyMiniFactory library to a local directory. Files stay organized by producer
            and always up to date.
          </p>
          <p class="text-foreground-body mt-6 text-sm">Choose a folder to get started.</p>
          {folderError() !== null && (
            <p
              class="bg-error-muted border-error/40 text-foreground mt-4 rounded-[0.5rem] border px-3 py-2 text-xs break-words"
              role="alert"
              data-testid="setup-folder-error"
            >
              {folderError()}
            </p>
          )}
          <div class="mt-8">
            <Button disabled={choosing()} onClick={() => void getStarted()}>
              {choosing() ? "Choosing…" : "Get Started"}
            </Button>
          </div>
        </Match>
        <Match when={step().step === "telemetry"}>
          <h1 class="font-display text-foreground text-2xl font-bold tracking-tight">
            Help improve quillbox
          </h1>
          <p class="text-foreground-body mt-4 text-sm leading-relaxed">
            Anonymous crash reports and usage data help identify issues and guide development. No
            personal information is collected or shared.
          </p>
          {saveError() !== null && (
            <p
              class="bg-error-muted border-error/40 text-foreground mt-4 rounded-[0.5rem] border px-3 py-2 text-xs"
              role="alert"
              data-testid="setup-error"
            >
              Could not save the configuration: {saveError()}. Choose again to retry.
            </p>
          )}
          <div class="mt-8 flex gap-3">
            <Button onClick={() => void choose("granted")}>Allow</Button>
            <Button variant="secondary" onClick={() => void choose("denied")}>
              No thanks
            </Button>
          </div>
        </Match>
        <Match when={step().step === "saving"}>
          <div
            class="border-border border-t-primary animate-spin size-5 rounded-full border-2"
            aria-hidden="true"
          />
          <p class="text-foreground-body mt-3 text-sm">Setting up…</p>
        </Match>
      </Switch>
    </BackdropScreen>
  );
}

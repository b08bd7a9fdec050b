// The configuration store: loads the configuration once, moves sign-in credentials an older file
// kept into the credential store, chooses between the application, the setup screen and the error
// screen, and saves every change.
import {
  createContext,
  createSignal,
  Match,
  onMount,
  Switch,
  useContext,
  type Accessor,
  type JSX,
} from "solid-js";
import { useSplashGate } from "../components/layout/SplashGate";
import { commands, type AppConfig, type JsonValue } from "../lib/bindings";
import { unwrapResult } from "../lib/command-client";
import { BackdropScreen } from "../components/layout/BackdropScreen";
import { Setup } from "../screens/Setup";

export type ConfigState =
  | { status: "loaded"; config: AppConfig }
  | { status: "needs-setup" }
  | { status: "error"; error: string };

export const UNPARSABLE_CONFIG = "Config file exists but could not be parsed. It may be corrupt.";

// A change is either a whole configuration or a function of the latest one; the function form is
// what lets two quick saves in a row both take effect.
export type ConfigChange = AppConfig | ((current: AppConfig) => AppConfig);

export interface ConfigStore {
  state: Accessor<ConfigState | undefined>;
  syncDir(): string;
  config(): AppConfig | null;
  updateConfig(change: ConfigChange): Promise<void>;
}

function messageOf(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

function isTruthy(value: JsonValue | null): boolean {
  return value !== null && value !== false && value !== 0 && value !== "";
}

function storablePair(value: JsonValue | null): { email: string; password: string } | null {
  if (typeof value !== "object" || value === null || Array.isArray(value)) return null;
  const { email, password } = value as Record<string, JsonValue>;
  return typeof email === "string" && typeof password === "string" ? { email, password } : null;
}

// Moves credentials out of the file. Any failure keeps the file and the configuration as read,
// so the next start tries again.
async function migrateCredentials(config: AppConfig): Promise<AppConfig> {
  if (!isTruthy(config.credentials)) return config;
  try {
    const pair = storablePair(config.credentials);
    if (pair) unwrapResult(await commands.storeCredentials(pair));
    const cleared = { ...config, credentials: null };
    unwrapResult(await commands.writeAppConfig(cleared));
    console.log("Migrated credentials from config to system keychain");
    return cleared;
  } catch (error) {
    console.warn("Credential migration to keychain failed:", error);
    return config;
  }
}

export async function loadConfig(): Promise<ConfigState> {
  try {
    if (!unwrapResult(await commands.configExists())) return { status: "needs-setup" };
    const config = unwrapResult(await commands.readAppConfig());
    if (config === null) return { status: "error", error: UNPARSABLE_CONFIG };
    return { status: "loaded", config: await migrateCredentials(config) };
  } catch (error) {
    return { status: "error", error: messageOf(error) };
  }
}

export function createConfigStore(): ConfigStore & { load(): Promise<void> } {
  const [state, setState] = createSignal<ConfigState>();
  // Saves run one after another, each applying its change to what the previous one left.
  let queue: Promise<unknown> = Promise.resolve();

  const config = () => {
    const s = state();
    return s?.status === "loaded" ? s.config : null;
  };

  const updateConfig = (change: ConfigChange): Promise<void> => {
    const save = queue.then(async () => {
      let next: AppConfig;
      if (typeof change === "function") {
        const current = config();
        if (!current) throw new Error("No configuration is loaded");
        next = change(current);
      } else {
        next = change;
      }
      unwrapResult(await commands.writeAppConfig(next));
      setState({ status: "loaded", config: next });
    });
    // The caller of this save is given its failure; the queue only waits for it to settle.
    queue = Promise.allSettled([save]);
    return save;
  };

  return {
    state,
    syncDir: () => config()?.syncDir ?? "",
    config,
    updateConfig,
    load: async () => {
      setState(await loadConfig());
    },
  };
}

const ConfigContext = createContext<ConfigStore>();

export function ConfigError(props: { message: string }) {
  return (
    <BackdropScreen testId="config-error">
      <h1 class="font-display text-foreground text-2xl font-bold">Configuration Error</h1>
      <p class="text-foreground-body mt-3 text-sm select-text">{props.message}</p>
    </BackdropScreen>
  );
}

// Shows the setup or error screen instead of its children until a configuration is loaded.
export function ConfigProvider(props: { children: JSX.Element }) {
  const store = createConfigStore();
  const splash = useSplashGate();
  onMount(() => {
    void store.load().then(() => {
      if (store.state()?.status !== "loaded") splash.signalReady();
    });
  });
  return (
    <ConfigContext.Provider value={store}>
      <Switch>
        <Match when={store.state()?.status === "loaded"}>{props.children}</Match>
        <Match when={store.state()?.status === "needs-setup"}>
          <Setup onComplete={(config) => store.updateConfig(config)} />
        </Match>
        <Match when={store.state()?.status === "error" && store.state()}>
          {(s) => <ConfigError message={(s() as { error: string }).error} />}
        </Match>
      </Switch>
    </ConfigContext.Provider>
  );
}

export function useConfig(): ConfigStore {
  const store = useContext(ConfigContext);
  if (!store) throw new Error("useConfig must be used within ConfigProvider");
  return store;
}

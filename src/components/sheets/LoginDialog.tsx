// The sign-in sheet: asks for the account's e-mail address and password when a run needs them,
// and hands them to the root view, which checks, stores and resumes.
import { createSignal, Show } from "solid-js";
import { useAuth } from "../../state/auth";
import { Button } from "../ui/Button";
import { Sheet } from "./Sheet";

export interface LoginDialogProps {
  onLogin: (email: string, password: string, remember: boolean) => Promise<void>;
}

export const REQUIRED_MESSAGE = "Email and password are required.";

const INPUT_CLASS =
  "border-border-input bg-surface text-foreground placeholder:text-foreground-muted/50 focus:border-primary focus:ring-primary w-full rounded-md border px-3 py-2 text-sm outline-none focus:ring-1 disabled:opacity-50";

function ErrorIcon() {
  return (
    <svg class="size-4 shrink-0" viewBox="0 0 16 16" aria-hidden="true">
      <circle cx="8" cy="8" r="8" fill="currentColor" />
      <rect x="7.1" y="3.5" width="1.8" height="5.5" rx="0.9" class="fill-error-muted" />
      <circle cx="8" cy="11.6" r="1.1" class="fill-error-muted" />
    </svg>
  );
}

// One labelled field of the form; disabled while a sign-in is under way.
function Field(props: {
  label: string;
  id: string;
  type: "email" | "password";
  autocomplete: string;
  placeholder: string;
  value: string;
  disabled: boolean;
  onInput: (value: string) => void;
}) {
  return (
    <label class="flex flex-col gap-1.5 text-sm">
      <span class="text-foreground-secondary">{props.label}</span>
      <input
        id={props.id}
        type={props.type}
        autocomplete={props.autocomplete}
        placeholder={props.placeholder}
        class={INPUT_CLASS}
        value={props.value}
        disabled={props.disabled}
        onInput={(event) => props.onInput(event.currentTarget.value)}
      />
    </label>
  );
}

export function LoginDialog(props: LoginDialogProps) {
  const auth = useAuth();
  const [email, setEmail] = createSignal("");
  const [password, setPassword] = createSignal("");
  const [remember, setRemember] = createSignal(true);
  const [loading, setLoading] = createSignal(false);
  const [error, setError] = createSignal<string | null>(null);

  const reason = () => {
    const state = auth.state();
    return state.status === "needs-login" ? state.reason : null;
  };
  const detail = () => {
    const state = auth.state();
    return state.status === "needs-login" ? (state.detail ?? null) : null;
  };
  // Without a credential store the password serves this run only.
  const canRemember = () => reason() !== "store-unavailable";
  const rememberChosen = () => remember() && canRemember();

  const submit = async (event: Event) => {
    event.preventDefault();
    const address = email().trim();
    if (address === "" || password() === "") {
      setError(REQUIRED_MESSAGE);
      return;
    }
    setLoading(true);
    setError(null);
    try {
      await props.onLogin(address, password(), rememberChosen());
    } catch (thrown) {
      setError(thrown instanceof Error ? thrown.message : "Authentication failed.");
    } finally {
      setLoading(false);
    }
  };

  const dismiss = () => {
    if (loading()) return;
    setEmail("");
    setPassword("");
    setError(null);
    auth.dismissLogin();
  };

  return (
    <Sheet
      open={auth.isLoginOpen()}
      onDismiss={dismiss}
      width="26.25rem"
      closable={!loading()}
      label="Sign in"
    >
      <form class="flex flex-col gap-5" onSubmit={(event) => void submit(event)} novalidate>
        <div class="text-center">
          <h2 class="font-display text-foreground text-xl font-bold">Sign in to MyMiniFactory</h2>
          <Show when={reason() === "failed"}>
            <p class="text-warning mt-1 text-sm">Stored credentials are no longer valid.</p>
          </Show>
          <Show when={reason() === "missing"}>
            <p class="text-foreground-muted mt-1 text-sm">Credentials required to continue.</p>
          </Show>
        </div>
        <Show when={reason() === "store-unavailable"}>
          <div
            class="border-warning bg-warning-muted text-foreground-secondary flex flex-col gap-1 rounded-md border px-3 py-2 text-sm"
            data-testid="login-store-unavailable"
          >
            <p>
              Your password cannot be remembered: the system keyring is not available. Sign in to
              continue this run; you will be asked again next time.
            </p>
            <Show when={detail()}>
              <p class="text-foreground-muted font-mono text-xs break-words">{detail()}</p>
            </Show>
          </div>
        </Show>
        <Show when={error()}>
          <div
            class="border-error/30 bg-error-muted text-error flex items-center gap-2 rounded-md border px-3 py-2 text-sm"
            role="alert"
            data-testid="login-error"
          >
            <ErrorIcon />
            <span>{error()}</span>
          </div>
        </Show>
        <Field
          label="Email"
          id="login-email"
          type="email"
          autocomplete="email"
          placeholder="you@example.com"
          value={email()}
          disabled={loading()}
          onInput={setEmail}
        />
        <Field
          label="Password"
          id="login-password"
          type="password"
          autocomplete="current-password"
          placeholder="Enter password"
          value={password()}
          disabled={loading()}
          onInput={setPassword}
        />
        <div class="flex flex-col gap-1">
          <label class="text-foreground-secondary flex items-center gap-2 text-sm">
            <input
              type="checkbox"
              checked={rememberChosen()}
              disabled={loading() || !canRemember()}
              class="accent-primary"
              onChange={(event) => setRemember(event.currentTarget.checked)}
            />
            Remember me
          </label>
          <Show when={rememberChosen()}>
            <p class="text-foreground-muted/50 text-xs">Credentials stored in system keychain</p>
          </Show>
        </div>
        <div class="flex justify-center">
          <Button type="submit" disabled={loading()}>
            {loading() ? "signing in…" : "sign in"}
          </Button>
        </div>
      </form>
    </Sheet>
  );
}

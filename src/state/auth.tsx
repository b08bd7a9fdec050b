// The sign-in store: whether a sign-in is wanted, why, and what to resume after it succeeds.
import { createContext, createSignal, useContext, type Accessor, type JSX } from "solid-js";
import { trackEvent } from "../lib/analytics";

// "store-unavailable": the credential store cannot be reached, so a password can serve this run
// but not be remembered; `detail` says why.
export type LoginReason = "missing" | "failed" | "store-unavailable";

export type AuthState =
  | { status: "unknown" }
  | { status: "authenticated" }
  | { status: "needs-login"; reason: LoginReason; onSuccess: () => void; detail?: string };

export interface AuthStore {
  state: Accessor<AuthState>;
  requestLogin(reason: LoginReason, onSuccess: () => void, detail?: string): void;
  setAuthenticated(): void;
  dismissLogin(): void;
  isLoginOpen(): boolean;
}

export function createAuthStore(): AuthStore {
  const [state, setState] = createSignal<AuthState>({ status: "unknown" });
  return {
    state,
    requestLogin(reason, onSuccess, detail) {
      trackEvent("login_prompted", { reason });
      setState(
        detail === undefined
          ? { status: "needs-login", reason, onSuccess }
          : { status: "needs-login", reason, onSuccess, detail },
      );
    },
    setAuthenticated: () => setState({ status: "authenticated" }),
    dismissLogin: () => setState({ status: "unknown" }),
    isLoginOpen: () => state().status === "needs-login",
  };
}

const AuthContext = createContext<AuthStore>();

export function AuthProvider(props: { children: JSX.Element }) {
  const store = createAuthStore();
  return <AuthContext.Provider value={store}>{props.children}</AuthContext.Provider>;
}

export function useAuth(): AuthStore {
  const store = useContext(AuthContext);
  if (!store) throw new Error("useAuth must be used within AuthProvider");
  return store;
}

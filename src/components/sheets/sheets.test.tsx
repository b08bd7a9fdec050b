import { QueryClientProvider } from "@tanstack/solid-query";
import type { JSX } from "solid-js";
import { render } from "solid-js/web";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { AppConfig } from "../../lib/bindings";
import { createAppQueryClient } from "../../lib/query-client";
import { AuthProvider, useAuth, type AuthStore } from "../../state/auth";
import { ConfigProvider } from "../../state/config";
import { SyncProvider, useSync, type SyncStore } from "../../state/sync";
import { installStandInBridge } from "../../testing/stand-in-bridge";
import { SplashGate } from "../layout/SplashGate";
import { LoginDialog, REQUIRED_MESSAGE } from "./LoginDialog";
import { SettingsPanel } from "./SettingsPanel";

const config: AppConfig = {
  version: 1,
  credentials: null,
  syncDir: "/home/u/lib",
  concurrency: 6,
  retries: 3,
  requestTimeoutMs: 25000,
  archiveJitterMs: 0,
  telemetryConsent: null,
  clearCacheOnExit: false,
};

const settle = async () => {
  for (let i = 0; i < 8; i++) await new Promise((resolve) => setTimeout(resolve, 0));
};

let dispose: (() => void) | undefined;
afterEach(() => {
  dispose?.();
  dispose = undefined;
  document.body.textContent = "";
  delete window.__quillbox;
});

async function mount(view: () => JSX.Element, answers: Record<string, unknown> = {}) {
  const bridge = installStandInBridge({
    "plugin:window|show": null,
    "plugin:analytics|track_event": null,
    "plugin:path|home_dir": "/home/u",
    config_exists: true,
    read_app_config: config,
    has_credentials: true,
    get_extraction_cache_size: 2048,
    write_app_config: null,
    ...answers,
  });
  let auth!: AuthStore;
  let sync!: SyncStore;
  const Probe = () => {
    auth = useAuth();
    sync = useSync();
    return view();
  };
  const client = createAppQueryClient();
  dispose = render(
    () => (
      <SplashGate>
        <QueryClientProvider client={client}>
          <ConfigProvider>
            <AuthProvider>
              <SyncProvider>
                <Probe />
              </SyncProvider>
            </AuthProvider>
          </ConfigProvider>
        </QueryClientProvider>
      </SplashGate>
    ),
    document.body,
  );
  await settle();
  return { bridge, auth: () => auth, sync: () => sync };
}

const byText = (text: string) =>
  [...document.querySelectorAll("button")].find((b) => b.textContent?.includes(text));
const input = (id: string, value: string) => {
  const el = document.getElementById(id) as HTMLInputElement;
  el.value = value;
  el.dispatchEvent(new InputEvent("input", { bubbles: true }));
};
const submit = () =>
  document.querySelector("form")!.dispatchEvent(new Event("submit", { cancelable: true }));

describe("sign-in sheet", () => {
  it("refuses an address of spaces, keeps the fields after a refusal and stays open while submitting", async () => {
    let reject!: (error: Error) => void;
    const onLogin = vi.fn(() => new Promise<void>((_, fail) => (reject = fail)));
    const { auth } = await mount(() => <LoginDialog onLogin={onLogin} />);
    auth().requestLogin("failed", () => {});
    await new Promise((resolve) => setTimeout(resolve, 50));
    expect(document.body.textContent).toContain("Stored credentials are no longer valid.");

    input("login-email", "   ");
    input("login-password", "pw");
    submit();
    await settle();
    expect(document.body.textContent).toContain(REQUIRED_MESSAGE);
    expect(onLogin).not.toHaveBeenCalled();

    input("login-email", " maker@example.com ");
    submit();
    await settle();
    expect(onLogin).toHaveBeenCalledWith("maker@example.com", "pw", true);
    expect(document.body.textContent).not.toContain(REQUIRED_MESSAGE);
    expect((document.getElementById("login-email") as HTMLInputElement).disabled).toBe(true);
    document.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape" }));
    await new Promise((resolve) => setTimeout(resolve, 300));
    expect(auth().isLoginOpen()).toBe(true);
    expect(document.getElementById("login-email")).not.toBeNull();

    reject(new Error("Login failed: invalid email or password"));
    await settle();
    expect(document.body.textContent).toContain("Login failed: invalid email or password");
    expect((document.getElementById("login-email") as HTMLInputElement).value.trim()).toBe(
      "maker@example.com",
    );
    expect((document.getElementById("login-password") as HTMLInputElement).value).toBe("pw");
  });

  it("without a credential store says the password cannot be remembered and signs in for this run", async () => {
    const onLogin = vi.fn(() => Promise.resolve());
    const { auth } = await mount(() => <LoginDialog onLogin={onLogin} />);
    auth().requestLogin("store-unavailable", () => {}, "credential store unavailable: no bus");
    await settle();
    const notice = document.querySelector("[data-testid=login-store-unavailable]");
    expect(notice?.textContent).toContain("cannot be remembered");
    expect(notice?.textContent).toContain("credential store unavailable: no bus");
    const remember = document.querySelector<HTMLInputElement>("input[type=checkbox]")!;
    expect([remember.checked, remember.disabled]).toEqual([false, true]);
    input("login-email", "maker@example.com");
    input("login-password", "pw");
    submit();
    await settle();
    expect(onLogin).toHaveBeenCalledWith("maker@example.com", "pw", false);
  });
});

describe("settings panel", () => {
  it("disables folder, account and cache work during a run, with the reason", async () => {
    const { sync } = await mount(() => <SettingsPanel onDismiss={() => {}} lastIndexed={null} />);
    await settle();
    expect(document.body.textContent).toContain("~/lib");
    expect(document.body.textContent).toContain("Never indexed");
    expect(document.body.textContent).toContain("2.0 KB");
    sync().startSync();
    await settle();
    for (const label of ["Change", "Sign out", "Clear"]) {
      const button = byText(label)!;
      expect(button.disabled, label).toBe(true);
      expect(button.title, label).toBe("Operation in progress");
    }
    expect(byText("Enable")!.disabled).toBe(false);
  });

  it("signs out and drops a pending sign-in with its action", async () => {
    const resume = vi.fn();
    const { auth, bridge } = await mount(
      () => <SettingsPanel onDismiss={() => {}} lastIndexed="3 hours ago" />,
      { delete_credentials: null },
    );
    auth().requestLogin("missing", resume);
    expect(document.body.textContent).toContain("Indexed 3 hours ago");
    byText("Sign out")!.click();
    await settle();
    expect(bridge.calls.filter((c) => c.command === "delete_credentials")).toHaveLength(1);
    expect(auth().state()).toEqual({ status: "unknown" });
    expect(document.body.textContent).toContain("Not signed in");
    expect(resume).not.toHaveBeenCalled();
  });
});

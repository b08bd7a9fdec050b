import { createRoot } from "solid-js";
import { afterEach, describe, expect, it, vi } from "vitest";
import { installStandInBridge } from "../testing/stand-in-bridge";
import { createAuthStore } from "./auth";

afterEach(() => {
  delete window.__quillbox;
});

describe("sign-in store", () => {
  it("replaces a pending request, so only the latest resume action can run", () => {
    const bridge = installStandInBridge({ "plugin:analytics|track_event": null });
    const auth = createRoot(() => createAuthStore());
    const first = vi.fn();
    const second = vi.fn();
    expect(auth.isLoginOpen()).toBe(false);
    auth.requestLogin("missing", first);
    auth.requestLogin("failed", second);
    const state = auth.state();
    expect(state).toMatchObject({ status: "needs-login", reason: "failed" });
    expect(auth.isLoginOpen()).toBe(true);
    if (state.status === "needs-login") state.onSuccess();
    expect(first).not.toHaveBeenCalled();
    expect(second).toHaveBeenCalledOnce();
    expect(bridge.calls.map((c) => c.args)).toEqual([
      { event: "login_prompted", props: { reason: "missing" } },
      { event: "login_prompted", props: { reason: "failed" } },
    ]);
  });

  it("drops the pending action on dismissal; a new request carries only its own", () => {
    installStandInBridge({ "plugin:analytics|track_event": null });
    const auth = createRoot(() => createAuthStore());
    const dropped = vi.fn();
    auth.requestLogin("missing", dropped);
    auth.dismissLogin();
    expect(auth.state()).toEqual({ status: "unknown" });
    expect(auth.isLoginOpen()).toBe(false);
    const kept = vi.fn();
    auth.requestLogin("failed", kept);
    const state = auth.state();
    auth.setAuthenticated();
    if (state.status === "needs-login") state.onSuccess();
    expect(auth.state()).toEqual({ status: "authenticated" });
    expect(dropped).not.toHaveBeenCalled();
    expect(kept).toHaveBeenCalledOnce();
  });
});

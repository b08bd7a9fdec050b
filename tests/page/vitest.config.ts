// The page in a real browser: Debian's chromium driven by playwright-core, the built page served
// over 127.0.0.1 with the shell's content security policy, and a stand-in for the shell's bridge.
//   npx vitest run --config tests/page/vitest.config.ts
import { defineConfig } from "vitest/config";

export default defineConfig({
  test: {
    root: ".",
    include: ["tests/page/**/*.test.ts"],
    environment: "node",
    globalSetup: ["tests/page/global-setup.ts"],
    testTimeout: 30_000,
    hookTimeout: 60_000,
    // A poll waits for the page to reach a state; one second (the default) is less than a single
    // frame can take while the page draws a panel on a loaded two-core machine.
    expect: { poll: { timeout: 10_000 } },
  },
});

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
  },
});

import { defineConfig } from "vitest/config";
import solid from "vite-plugin-solid";
import tailwindcss from "@tailwindcss/vite";

export default defineConfig({
  plugins: [solid(), tailwindcss()],
  root: "src",
  base: "./",
  build: {
    outDir: "../build/page",
    emptyOutDir: true,
    target: "es2022",
    // Shipped with the page, so a crash report's stack can be read back to the source.
    sourcemap: true,
    // Fonts and pictures stay files of the page: the shell's policy admits no data: fonts.
    assetsInlineLimit: 0,
  },
  test: {
    root: ".",
    environment: "happy-dom",
    include: ["src/**/*.test.ts", "src/**/*.test.tsx"],
    // A guard against a test that hangs, not a measure of speed: the heaviest tests (a run of
    // 20,000 objects) take seconds on a loaded two-core machine, past the default of five.
    testTimeout: 30_000,
  },
});

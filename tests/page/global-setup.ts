// Builds the page once for every browser test, with the sheet of shared controls beside it.
import { rmSync } from "node:fs";
import { resolve } from "node:path";
import { build } from "vite";

export const PAGE_DIR = resolve("build/page-test");

export default async function setup() {
  rmSync(PAGE_DIR, { recursive: true, force: true });
  await build({
    configFile: resolve("vite.config.ts"),
    logLevel: "warn",
    build: {
      outDir: PAGE_DIR,
      emptyOutDir: true,
      rollupOptions: {
        input: {
          index: resolve("src/index.html"),
          gallery: resolve("src/gallery/index.html"),
        },
      },
    },
  });
}

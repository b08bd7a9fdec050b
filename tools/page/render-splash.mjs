// Renders the splash photograph (tools/page/splash-scene.html) to src/assets/splash.jpg with
// Debian's chromium. Run by hand after changing the scene: node tools/page/render-splash.mjs
import { chromium } from "playwright-core";
import { fileURLToPath, pathToFileURL } from "node:url";
import { dirname, join } from "node:path";

const here = dirname(fileURLToPath(import.meta.url));
const browser = await chromium.launch({
  executablePath: "/usr/bin/chromium",
  args: ["--headless", "--no-sandbox", "--disable-gpu", "--disable-background-networking"],
});
try {
  const page = await browser.newPage({ viewport: { width: 2560, height: 1601 } });
  await page.goto(pathToFileURL(join(here, "splash-scene.html")).href);
  await page.waitForFunction(() => document.title === "drawn");
  await page.locator("#scene").screenshot({
    path: join(here, "../../src/assets/splash.jpg"),
    type: "jpeg",
    quality: 80,
  });
} finally {
  await browser.close();
}

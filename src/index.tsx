import { render } from "solid-js/web";
import "./index.css";
import App from "./App";
import { initCrashReporting } from "./lib/crash-reports";
import { setupDragZone, DRAG_HEIGHT } from "./lib/drag-region";
import { preloadFonts } from "./lib/fonts";
import { setupQuitShortcut } from "./lib/quit-shortcut";

// Every module of the bundle has run by now; the start-up benchmark reads this mark.
performance.mark("page-script-run");
initCrashReporting();
setupDragZone(DRAG_HEIGHT);
setupQuitShortcut();
void preloadFonts();

const root = document.getElementById("root");
if (root) render(() => <App />, root);

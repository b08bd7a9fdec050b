// The shell's own window commands, for the page's title bar and splash.
import { invoke } from "./bridge";

export const showWindow = () => invoke<null>("plugin:window|show");
export const startDragging = () => invoke<null>("plugin:window|start_dragging");
export const minimizeWindow = () => invoke<null>("plugin:window|minimize");
export const toggleMaximizeWindow = () => invoke<null>("plugin:window|internal_toggle_maximize");
export const isWindowMaximized = () => invoke<boolean>("plugin:window|is_maximized");
export const closeWindow = () => invoke<null>("plugin:window|close");

// The native folder chooser; null when the user cancels.
export const chooseFolder = (title?: string, defaultPath?: string) =>
  invoke<string | null>("plugin:dialog|open", { options: { directory: true, title, defaultPath } });

// Opens an http, https, mailto or tel link with the default application.
export const openUrl = (url: string) => invoke<null>("plugin:opener|open_url", { url });

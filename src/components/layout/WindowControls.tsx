// Minimise, maximise-restore and close at the right end of the page's title strip: the shell
// hides the system's title bar, so these are the window's only controls for the mouse.
import { createSignal, onCleanup, onMount, Show, type JSX } from "solid-js";
import { reportError } from "../../lib/errors";
import {
  closeWindow,
  isWindowMaximized,
  minimizeWindow,
  toggleMaximizeWindow,
} from "../../lib/window-controls";

function ControlButton(props: {
  label: string;
  testId: string;
  danger?: boolean;
  onClick: () => void;
  children: JSX.Element;
}) {
  return (
    <button
      type="button"
      title={props.label}
      aria-label={props.label}
      data-testid={props.testId}
      class={`text-foreground-muted flex h-7 w-9 items-center justify-center rounded-md transition-colors duration-150 ${
        props.danger
          ? "hover:bg-error hover:text-white"
          : "hover:bg-surface-hover hover:text-foreground"
      }`}
      onClick={() => props.onClick()}
    >
      <svg
        width="10"
        height="10"
        viewBox="0 0 10 10"
        fill="none"
        stroke="currentColor"
        stroke-width="1.2"
        aria-hidden="true"
      >
        {props.children}
      </svg>
    </button>
  );
}

export function WindowControls() {
  const [maximized, setMaximized] = createSignal(false);
  const readState = () => {
    isWindowMaximized()
      .then(setMaximized)
      .catch((error: unknown) => reportError("cannot read the window state", error));
  };
  const act = (what: string, action: () => Promise<null>) => () => {
    action().catch((error: unknown) => reportError(`cannot ${what} the window`, error));
  };

  onMount(() => {
    readState();
    // Maximising (from here, the strip or the window manager) always resizes the page.
    window.addEventListener("resize", readState);
    onCleanup(() => window.removeEventListener("resize", readState));
  });

  return (
    <div
      class="fixed top-0 right-0 z-[60] flex h-drag items-center gap-0.5 pr-1.5"
      data-testid="window-controls"
      data-maximized={maximized() ? "true" : "false"}
    >
      <ControlButton
        label="Minimise"
        testId="window-minimise"
        onClick={act("minimise", minimizeWindow)}
      >
        <path d="M1 5.5h8" />
      </ControlButton>
      <ControlButton
        label={maximized() ? "Restore" : "Maximise"}
        testId="window-maximise"
        onClick={act("maximise", toggleMaximizeWindow)}
      >
        <Show when={maximized()} fallback={<rect x="1" y="1" width="8" height="8" />}>
          <rect x="1" y="3" width="6" height="6" />
          <path d="M3 3V1h6v6H7" />
        </Show>
      </ControlButton>
      <ControlButton label="Close" testId="window-close" danger onClick={act("close", closeWindow)}>
        <path d="M1.5 1.5l7 7M8.5 1.5l-7 7" />
      </ControlButton>
    </div>
  );
}

// The two-column window: the sidebar panel on the left, the scrolling content on the right.
import type { JSX } from "solid-js";
import { handleDragRegionMouseDown } from "../../lib/drag-region";
import { ResizeHandle } from "./ResizeHandle";
import { useBackdropCover } from "./SplashGate";

export interface AppShellProps {
  sidebar: JSX.Element;
  children: JSX.Element;
  sidebarWidth: number;
  onSidebarWidth: (width: number) => void;
}

export function AppShell(props: AppShellProps) {
  useBackdropCover();
  return (
    <div class="bg-surface flex h-full" data-testid="app-shell">
      <div
        class="shrink-0 py-1.5 pl-1.5"
        style={{ width: `${props.sidebarWidth + 6}px` }}
        data-testid="sidebar-container"
      >
        <div class="bg-surface-raised h-full overflow-hidden rounded-[0.75rem]">
          {props.sidebar}
        </div>
      </div>
      <ResizeHandle width={props.sidebarWidth} onWidth={props.onSidebarWidth} />
      <main
        class="styled-scrollbar flex min-w-0 flex-1 flex-col overflow-auto [scrollbar-gutter:stable]"
        data-testid="content"
      >
        <div
          class="h-drag sticky top-0 z-20 w-full shrink-0"
          onMouseDown={handleDragRegionMouseDown}
        />
        {/* Fills the rest, so content with a scroller of its own never scrolls twice. */}
        <div class="min-h-0 flex-1">{props.children}</div>
      </main>
    </div>
  );
}

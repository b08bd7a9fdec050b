// The modal layers over the page (the sheets and the side panel), stacked in the order they
// opened. Keys belong to the top layer alone: Tab cycles inside it, its Escape closes it, and
// what lies under it (a panel's column stack under a sheet) leaves keys alone. A layer takes focus
// when it opens and gives it back when it has closed, so a keyboard user never lands on <body>.
import { createEffect, on, onCleanup, type Accessor } from "solid-js";

export const FOCUSABLE_SELECTOR =
  'button, [href], input, select, textarea, [tabindex]:not([tabindex="-1"])';
const FIELD_SELECTOR = "input, select, textarea";

interface Layer {
  element: () => HTMLElement | undefined;
}

const layers: Layer[] = [];

// Whether a key aimed at `node` is its own to take: no layer is open, or `node` lies inside the
// top one.
export function takesKeys(node: Node | undefined): boolean {
  const top = layers.at(-1);
  if (!top) return true;
  const element = top.element();
  return element !== undefined && node !== undefined && element.contains(node);
}

// Without layout (a test's document) every control counts as shown.
function isShown(element: HTMLElement): boolean {
  return typeof element.checkVisibility === "function" ? element.checkVisibility() : true;
}

function usable(element: HTMLElement): boolean {
  return !(element as HTMLButtonElement).disabled && isShown(element);
}

export function focusablesIn(container: HTMLElement): HTMLElement[] {
  return [...container.querySelectorAll<HTMLElement>(FOCUSABLE_SELECTOR)].filter(usable);
}

// The first field to type into, else the first control, else the layer itself.
function firstFocusOf(container: HTMLElement): HTMLElement {
  const field = [...container.querySelectorAll<HTMLElement>(FIELD_SELECTOR)].find(usable);
  return field ?? focusablesIn(container)[0] ?? container;
}

// Tab and Shift+Tab wrap at the ends of the container, and a focus outside it comes back in.
export function holdTab(container: HTMLElement, event: KeyboardEvent): void {
  const candidates = focusablesIn(container);
  const active = document.activeElement;
  const first = candidates[0];
  const last = candidates.at(-1);
  let next: HTMLElement | undefined;
  if (!first || !last) next = container;
  else if (!active || !container.contains(active)) next = event.shiftKey ? last : first;
  else if (event.shiftKey && (active === first || active === container)) next = last;
  else if (!event.shiftKey && active === last) next = first;
  if (!next) return;
  event.preventDefault();
  next.focus();
}

export interface ModalLayerOptions {
  // True from the moment the layer is drawn until it has closed.
  open: Accessor<boolean>;
  // The layer's element, as a signal: it is drawn after `open` turns true.
  element: Accessor<HTMLElement | undefined>;
  // Where focus goes back when what had it before the opening is gone or was nothing.
  returnFocus?: () => HTMLElement | null | undefined;
}

export interface ModalLayer {
  isTop(): boolean;
}

export function createModalLayer(options: ModalLayerOptions): ModalLayer {
  const layer: Layer = { element: options.element };
  let opener: HTMLElement | null = null;
  const isOpen = () => layers.includes(layer);

  const giveFocusBack = () => {
    const active = document.activeElement;
    // The user has put focus somewhere else meanwhile.
    if (active && active !== document.body && active.isConnected) return;
    const target =
      opener?.isConnected && isShown(opener) ? opener : (options.returnFocus?.() ?? null);
    opener = null;
    target?.focus({ preventScroll: true });
  };

  const close = () => {
    if (!isOpen()) return;
    layers.splice(layers.indexOf(layer), 1);
    giveFocusBack();
  };

  // Opens once the layer is drawn, which can be a little after `open` turns true.
  createEffect(
    on(
      () => (options.open() ? options.element() : undefined),
      (element) => {
        if (!element) {
          close();
          return;
        }
        if (isOpen()) return;
        const active = document.activeElement;
        opener = active instanceof HTMLElement && active !== document.body ? active : null;
        layers.push(layer);
        // Moved in while the layer still slides in: keys pressed during the animation reach it.
        if (!element.contains(active)) firstFocusOf(element).focus({ preventScroll: true });
      },
    ),
  );

  const onKeyDown = (event: KeyboardEvent) => {
    if (event.key !== "Tab" || layers.at(-1) !== layer) return;
    const element = options.element();
    if (element) holdTab(element, event);
  };
  document.addEventListener("keydown", onKeyDown);
  onCleanup(() => {
    document.removeEventListener("keydown", onKeyDown);
    close();
  });

  return { isTop: () => layers.at(-1) === layer };
}

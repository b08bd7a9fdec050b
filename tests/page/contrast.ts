import type { Locator } from "playwright-core";

/**
 * The WCAG contrast ratio of an element's text against the ground painted under it: the
 * background colours of the element and its ancestors composited from the page down, the text
 * colour blended at its opacity. An image under the element is not counted, so the element must
 * stand on a ground of its own for the figure to be what the user sees.
 */
export function contrastOf(locator: Locator): Promise<number> {
  return locator.evaluate((element) => {
    // Any colour syntax the page uses, as the 8-bit red, green, blue and alpha it draws.
    const context = document.createElement("canvas").getContext("2d")!;
    const rgba = (css: string) => {
      context.clearRect(0, 0, 1, 1);
      context.fillStyle = css;
      context.fillRect(0, 0, 1, 1);
      const [r, g, b, a] = context.getImageData(0, 0, 1, 1).data;
      return [r!, g!, b!, a! / 255] as const;
    };
    const over = (top: readonly number[], under: number[]) =>
      under.map((c, i) => top[i]! * top[3]! + c * (1 - top[3]!));
    const layers: Element[] = [];
    for (let e: Element | null = element; e; e = e.parentElement) layers.unshift(e);
    let ground = [255, 255, 255];
    for (const layer of layers)
      ground = over(rgba(getComputedStyle(layer).backgroundColor), ground);
    const text = over(rgba(getComputedStyle(element).color), ground);
    const luminance = (rgb: number[]) => {
      const [r, g, b] = rgb.map((c) => {
        const v = c / 255;
        return v <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4;
      });
      return 0.2126 * r! + 0.7152 * g! + 0.0722 * b!;
    };
    const [light, dark] = [luminance(text), luminance(ground)].sort((a, b) => b - a);
    return (light! + 0.05) / (dark! + 0.05);
  });
}

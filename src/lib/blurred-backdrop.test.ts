import { describe, expect, it } from "vitest";
import { BACKDROP_BRIGHTNESS, blurGreyAndDarken } from "./blurred-backdrop";

function image(
  width: number,
  height: number,
  fill: (x: number, y: number) => [number, number, number],
) {
  const pixels = new Uint8ClampedArray(width * height * 4);
  for (let y = 0; y < height; y++) {
    for (let x = 0; x < width; x++) {
      pixels.set([...fill(x, y), 200], (y * width + x) * 4);
    }
  }
  return pixels;
}

describe("blurGreyAndDarken", () => {
  it("greys and darkens an even colour as the CSS filter does, keeping alpha", () => {
    const cases: Array<{ colour: [number, number, number]; expected: [number, number, number] }> = [
      { colour: [255, 255, 255], expected: [38, 38, 38] },
      { colour: [0, 0, 0], expected: [0, 0, 0] },
      // Pure red keeps a fifth of its colour: mostly grey, dimmed to 15 %.
      { colour: [255, 0, 0], expected: [14, 7, 7] },
    ];
    for (const { colour, expected } of cases) {
      const pixels = image(8, 6, () => colour);
      blurGreyAndDarken(pixels, 8, 6, 16);
      for (let i = 0; i < pixels.length; i += 4) {
        expect([pixels[i], pixels[i + 1], pixels[i + 2], pixels[i + 3]]).toEqual([
          ...expected,
          200,
        ]);
      }
    }
  });

  it("spreads a bright square over about the filter's radius and keeps its light", () => {
    const size = 61;
    const centre = 30;
    const inSquare = (x: number, y: number) =>
      Math.abs(x - centre) <= 4 && Math.abs(y - centre) <= 4;
    const pixels = image(size, size, (x, y) => (inSquare(x, y) ? [255, 255, 255] : [0, 0, 0]));
    // At a sixteenth of the size, a blur of 50 px is about 3 px.
    blurGreyAndDarken(pixels, size, size, 16);
    const at = (x: number, y: number) => pixels[(y * size + x) * 4];
    let light = 0;
    for (let i = 0; i < pixels.length; i += 4) light += pixels[i];
    const before = 81 * 255 * BACKDROP_BRIGHTNESS;
    expect(light).toBeGreaterThan(before * 0.9);
    expect(light).toBeLessThan(before * 1.1);
    expect(at(centre, centre)).toBeLessThan(255 * BACKDROP_BRIGHTNESS - 5); // spread out
    expect(at(centre + 8, centre)).toBeGreaterThan(0); // beyond the square
    expect(at(centre + 20, centre)).toBe(0); // but not far
  });
});

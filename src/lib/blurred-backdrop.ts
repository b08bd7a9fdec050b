// The backdrop behind every screen is the splash photograph blurred, greyed and darkened. A CSS
// filter draws that again on every frame the backdrop is composited, which a machine without a
// GPU does on the processor: a tenth of a second per frame at full size, so the splash itself
// came late and its fade into the first screen stuttered. The picture is made once instead, small,
// and scaled up: a blur of 50 px leaves nothing a small copy cannot hold.

/** The CSS filter the backdrop reproduces: blur(50px) saturate(0.2) brightness(0.15). */
export const BACKDROP_BLUR_PX = 50;
export const BACKDROP_SATURATION = 0.2;
export const BACKDROP_BRIGHTNESS = 0.15;
/** How much smaller than the photograph the backdrop is drawn. */
export const BACKDROP_DOWNSCALE = 16;

/**
 * Greys, darkens and blurs `pixels` (RGBA rows of `width` × `height`) in place, as the CSS filter
 * does for a picture `scale` times larger. Alpha is left as it is.
 */
export function blurGreyAndDarken(
  pixels: Uint8ClampedArray,
  width: number,
  height: number,
  scale: number,
) {
  const s = BACKDROP_SATURATION;
  const b = BACKDROP_BRIGHTNESS;
  // The saturation matrix of the CSS filter, then the brightness factor.
  const m = [
    [0.213 + 0.787 * s, 0.715 - 0.715 * s, 0.072 - 0.072 * s],
    [0.213 - 0.213 * s, 0.715 + 0.285 * s, 0.072 - 0.072 * s],
    [0.213 - 0.213 * s, 0.715 - 0.715 * s, 0.072 + 0.928 * s],
  ].map((row) => row.map((v) => v * b));
  const count = width * height;
  const channels = [new Float32Array(count), new Float32Array(count), new Float32Array(count)];
  for (let i = 0; i < count; i++) {
    const r = pixels[i * 4];
    const g = pixels[i * 4 + 1];
    const bl = pixels[i * 4 + 2];
    for (let c = 0; c < 3; c++) channels[c][i] = m[c][0] * r + m[c][1] * g + m[c][2] * bl;
  }
  // Three box blurs in each direction come close to the Gaussian of the filter: each adds
  // ((2r+1)² - 1) / 12 to the variance.
  const sigma = BACKDROP_BLUR_PX / scale;
  const radius = Math.max(0, Math.round((Math.sqrt(4 * sigma * sigma + 1) - 1) / 2));
  const scratch = new Float32Array(count);
  for (const channel of channels) {
    for (let pass = 0; pass < 3; pass++) {
      boxBlur(channel, scratch, width, height, radius, 1, width);
      boxBlur(scratch, channel, height, width, radius, width, 1);
    }
  }
  for (let i = 0; i < count; i++) {
    for (let c = 0; c < 3; c++) pixels[i * 4 + c] = channels[c][i];
  }
}

// One pass along lines of `length` samples `step` apart; lines start `stride` apart. Samples
// past either end repeat the edge, as the filter's edge mode does.
function boxBlur(
  from: Float32Array,
  to: Float32Array,
  length: number,
  lines: number,
  radius: number,
  step: number,
  stride: number,
) {
  const span = 2 * radius + 1;
  for (let line = 0; line < lines; line++) {
    const start = line * stride;
    const at = (i: number) => from[start + Math.min(length - 1, Math.max(0, i)) * step];
    let sum = 0;
    for (let i = -radius; i <= radius; i++) sum += at(i);
    for (let i = 0; i < length; i++) {
      to[start + i * step] = sum / span;
      sum += at(i + radius + 1) - at(i - radius);
    }
  }
}

/** Draws the backdrop of `photo` into `canvas`; false when the canvas cannot be drawn on. */
export function drawBlurredBackdrop(photo: HTMLImageElement, canvas: HTMLCanvasElement): boolean {
  const width = Math.max(1, Math.round(photo.naturalWidth / BACKDROP_DOWNSCALE));
  const height = Math.max(1, Math.round(photo.naturalHeight / BACKDROP_DOWNSCALE));
  const context = canvas.getContext("2d", { willReadFrequently: true });
  if (!context) return false;
  canvas.width = width;
  canvas.height = height;
  context.drawImage(photo, 0, 0, width, height);
  const image = context.getImageData(0, 0, width, height);
  blurGreyAndDarken(image.data, width, height, photo.naturalWidth / width);
  context.putImageData(image, 0, 0);
  return true;
}

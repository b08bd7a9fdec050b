import { Box3, PerspectiveCamera, Vector3 } from "three";
import { describe, expect, it } from "vitest";
import { frameBounds } from "./model-viewer";

function corners(box: Box3): Vector3[] {
  const out: Vector3[] = [];
  for (const x of [box.min.x, box.max.x])
    for (const y of [box.min.y, box.max.y])
      for (const z of [box.min.z, box.max.z]) out.push(new Vector3(x, y, z));
  return out;
}

// The first frame must show the whole model whatever the panel's shape: every corner of the
// bounds inside the view and between the near and far planes.
describe("frameBounds", () => {
  const boxes: [string, Box3][] = [
    ["a cube at the origin", new Box3(new Vector3(-1, -1, -1), new Vector3(1, 1, 1))],
    ["a flat wide base", new Box3(new Vector3(-50, 0, -40), new Vector3(50, 2, 40))],
    ["a tall thin tower", new Box3(new Vector3(-1, 0, -1), new Vector3(1, 60, 1))],
    ["far from the origin", new Box3(new Vector3(900, 900, -2000), new Vector3(910, 930, -1990))],
    ["a single point", new Box3(new Vector3(3, 3, 3), new Vector3(3, 3, 3))],
  ];
  const aspects = [0.4, 1, 16 / 9, 3];
  it.each(boxes.flatMap(([name, box]) => aspects.map((a) => [name, a, box] as const)))(
    "%s at aspect %d",
    (_name, aspect, box) => {
      const camera = new PerspectiveCamera(50, aspect, 0.01, 10000);
      frameBounds(camera, box);
      camera.updateMatrixWorld();
      for (const corner of corners(box)) {
        const p = corner.clone().project(camera);
        expect(Math.abs(p.x)).toBeLessThanOrEqual(1);
        expect(Math.abs(p.y)).toBeLessThanOrEqual(1);
        expect(Math.abs(p.z)).toBeLessThan(1);
      }
    },
  );
});

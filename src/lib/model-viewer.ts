// The 3-D viewer of STL and OBJ models: one neutral physically based material, lights fixed to
// the camera so the lighting stays put while the model turns, the model framed from above and to
// the side, and free trackball rotation. Keys are left to the panel stack. It draws only when
// something moved: a still model costs no frames.
import {
  ACESFilmicToneMapping,
  AmbientLight,
  Box3,
  DirectionalLight,
  HemisphereLight,
  Mesh,
  MeshPhysicalMaterial,
  Object3D,
  PCFSoftShadowMap,
  PerspectiveCamera,
  Scene,
  Sphere,
  Vector3,
  WebGLRenderer,
  type Material,
} from "three";
import { TrackballControls } from "three/examples/jsm/controls/TrackballControls.js";
import { OBJLoader } from "three/examples/jsm/loaders/OBJLoader.js";
import { STLLoader } from "three/examples/jsm/loaders/STLLoader.js";
import { ModelLoadError } from "./model-load-error";

export type ModelFormat = "stl" | "obj";

export interface ViewerHandle {
  dispose(): void;
}

const FOV_DEGREES = 50;
// The model's bounding sphere takes this share of the narrower side of the view.
const FILL = 0.85;
// Frames drawn with nothing moving before the loop stops; the trackball's damping ends in fewer.
const QUIET_FRAMES = 10;
// Where the camera looks from, seen from the model's centre: above and to the side.
const VIEW_DIRECTION = new Vector3(0.5, 0.5, 1).normalize();

function directional(colour: number, intensity: number, position: [number, number, number]) {
  const light = new DirectionalLight(colour, intensity);
  light.position.set(...position);
  light.target.position.set(0, 0, -1);
  return light;
}

function vertexCount(model: Object3D): number {
  let count = 0;
  model.traverse((child) => {
    if (child instanceof Mesh) count += child.geometry.getAttribute("position")?.count ?? 0;
  });
  return count;
}

function parseModel(bytes: ArrayBuffer, format: ModelFormat, material: Material): Object3D {
  let model: Object3D;
  try {
    if (format === "stl") {
      const geometry = new STLLoader().parse(bytes);
      geometry.computeVertexNormals();
      model = new Mesh(geometry, material);
    } else {
      model = new OBJLoader().parse(new TextDecoder("utf-8").decode(bytes));
      model.traverse((child) => {
        if (child instanceof Mesh) child.material = material;
      });
    }
  } catch (error) {
    throw new ModelLoadError("parse", error instanceof Error ? error.message : String(error));
  }
  // The loaders read text that is no model as a model of nothing.
  if (vertexCount(model) === 0) {
    disposeMeshes(model);
    throw new ModelLoadError("empty", "");
  }
  return model;
}

function disposeMeshes(root: Object3D) {
  root.traverse((child) => {
    if (!(child instanceof Mesh)) return;
    child.geometry.dispose();
    const materials: Material[] = Array.isArray(child.material) ? child.material : [child.material];
    materials.forEach((m) => m.dispose());
  });
}

/**
 * Places the camera so that the whole of `bounds` is in view at the camera's aspect, seen from
 * above and to the side, and sets its near and far planes around it.
 */
export function frameBounds(camera: PerspectiveCamera, bounds: Box3): void {
  const sphere = bounds.isEmpty()
    ? new Sphere(new Vector3(), 1)
    : bounds.getBoundingSphere(new Sphere());
  const radius = sphere.radius > 0 ? sphere.radius : 1;
  const vertical = (camera.fov * Math.PI) / 180;
  const horizontal = 2 * Math.atan(Math.tan(vertical / 2) * camera.aspect);
  // A sphere fits a view cone of half-angle a from a distance of radius / sin(a).
  const half = Math.atan(FILL * Math.tan(Math.min(vertical, horizontal) / 2));
  const distance = radius / Math.sin(half);
  camera.position.copy(sphere.center).addScaledVector(VIEW_DIRECTION, distance);
  camera.up.set(0, 1, 0);
  camera.lookAt(sphere.center);
  camera.near = Math.max(distance - radius, distance * 0.001) * 0.5;
  camera.far = (distance + radius) * 100;
  camera.updateProjectionMatrix();
}

export async function createModelViewer(
  container: HTMLElement,
  bytes: ArrayBuffer,
  format: ModelFormat,
  onContextLost?: () => void,
): Promise<ViewerHandle> {
  const scene = new Scene();
  const camera = new PerspectiveCamera(FOV_DEGREES, 1, 0.01, 10000);

  const material = new MeshPhysicalMaterial({
    color: 0xb8b8b5,
    metalness: 0.0,
    roughness: 0.6,
    clearcoat: 0.08,
    clearcoatRoughness: 0.6,
  });
  // Parse before the renderer exists, so a bad file leaves no canvas or context behind.
  let model: Object3D;
  try {
    model = parseModel(bytes, format, material);
  } catch (error) {
    material.dispose();
    throw error;
  }

  let renderer: WebGLRenderer;
  try {
    renderer = new WebGLRenderer({ antialias: true, alpha: true });
  } catch (error) {
    disposeMeshes(model);
    throw new ModelLoadError(
      "graphics",
      error instanceof Error ? error.message : "WebGL is not available",
    );
  }
  renderer.setClearColor(0x000000, 0);
  renderer.toneMapping = ACESFilmicToneMapping;
  renderer.toneMappingExposure = 1.0;
  renderer.setPixelRatio(Math.min(window.devicePixelRatio || 1, 2));
  renderer.shadowMap.enabled = true;
  renderer.shadowMap.type = PCFSoftShadowMap;
  const canvas = renderer.domElement;
  container.append(canvas);
  const lost = (event: Event) => {
    event.preventDefault();
    onContextLost?.();
  };
  canvas.addEventListener("webglcontextlost", lost);

  scene.add(new AmbientLight(0xffffff, 0.06));
  const hemisphere = new HemisphereLight(0xeeeeff, 0x333344, 0.2);
  hemisphere.position.set(0, 1, 0);
  camera.add(hemisphere);
  const key = directional(0xffffff, 3.5, [-1, 1.5, 1]);
  key.castShadow = true;
  key.shadow.mapSize.set(2048, 2048);
  key.shadow.bias = -0.0005;
  key.shadow.normalBias = 0.02;
  const fill = directional(0xccccdd, 0.25, [1, -0.3, 0.5]);
  const rim = directional(0xffffff, 0.9, [0.3, 0.8, -1]);
  const lights = [key, fill, rim];
  for (const light of lights) camera.add(light, light.target);
  scene.add(camera);

  model.traverse((child) => {
    child.castShadow = true;
    child.receiveShadow = true;
  });
  scene.add(model);

  const bounds = new Box3().setFromObject(model);
  const centre = bounds.getCenter(new Vector3());
  const size = bounds.getSize(new Vector3());
  const largest = Math.max(size.x, size.y, size.z) || 1;
  const r = 1.5 * largest;
  Object.assign(key.shadow.camera, {
    left: -r,
    right: r,
    top: r,
    bottom: -r,
    near: 0.01,
    far: 4 * r,
  });
  key.shadow.camera.updateProjectionMatrix();
  frameBounds(camera, bounds);

  const controls = new TrackballControls(camera, canvas);
  controls.target.copy(centre);
  controls.rotateSpeed = 3.0;
  controls.zoomSpeed = 1.5;
  controls.panSpeed = 1.0;
  controls.keys = ["", "", ""];
  controls.update();

  // The pending animation frame (0: none). Frames run while the user drags and until the
  // trackball's damping has settled; a still model is drawn once per change of size.
  let frame = 0;
  let disposed = false;
  let dragging = false;
  let moved = false;
  let quiet = 0;
  // Until the user turns the model, a new size frames it again, so the first frame the user sees
  // already shows all of it whatever size the panel had when the model was loaded.
  let touched = false;
  const draw = () => renderer.render(scene, camera);
  const tick = () => {
    frame = 0;
    if (disposed) return;
    moved = false;
    controls.update();
    if (moved) {
      draw();
      quiet = 0;
    } else {
      quiet += 1;
    }
    if (dragging || quiet < QUIET_FRAMES) frame = requestAnimationFrame(tick);
  };
  const wake = () => {
    quiet = 0;
    if (frame === 0 && !disposed) frame = requestAnimationFrame(tick);
  };
  const onChange = () => {
    moved = true;
  };
  const onStart = () => {
    touched = true;
    dragging = true;
    wake();
  };
  const onEnd = () => {
    dragging = false;
    wake();
  };
  controls.addEventListener("change", onChange);
  controls.addEventListener("start", onStart);
  controls.addEventListener("end", onEnd);

  const fit = () => {
    const w = container.clientWidth;
    const h = container.clientHeight;
    if (w === 0 || h === 0) return;
    renderer.setSize(w, h);
    camera.aspect = w / h;
    if (touched) {
      camera.updateProjectionMatrix();
    } else {
      frameBounds(camera, bounds);
      controls.target.copy(centre);
    }
    controls.handleResize();
    draw();
  };
  fit();
  const sizeWatcher = new ResizeObserver(fit);
  sizeWatcher.observe(container);

  return {
    dispose() {
      if (disposed) return;
      disposed = true;
      if (frame !== 0) cancelAnimationFrame(frame);
      frame = 0;
      sizeWatcher.disconnect();
      controls.removeEventListener("change", onChange);
      controls.removeEventListener("start", onStart);
      controls.removeEventListener("end", onEnd);
      controls.dispose();
      disposeMeshes(scene);
      for (const light of lights) light.dispose();
      renderer.dispose();
      // The context is given back now rather than whenever the collector finds the canvas: a
      // page holds only a few at once. Its loss is ours, not one to report.
      canvas.removeEventListener("webglcontextlost", lost);
      renderer.forceContextLoss();
      canvas.remove();
    },
  };
}

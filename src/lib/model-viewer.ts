// The 3-D viewer of STL and OBJ models: one neutral physically based material, lights fixed to
// the camera so the lighting stays put while the model turns, the model framed from above and to
// the side, and free trackball rotation. Keys are left to the panel stack.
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
  Vector3,
  WebGLRenderer,
  type Material,
} from "three";
import { TrackballControls } from "three/examples/jsm/controls/TrackballControls.js";
import { OBJLoader } from "three/examples/jsm/loaders/OBJLoader.js";
import { STLLoader } from "three/examples/jsm/loaders/STLLoader.js";

export type ModelFormat = "stl" | "obj";

export interface ViewerHandle {
  dispose(): void;
}

const FOV_DEGREES = 50;

function directional(colour: number, intensity: number, position: [number, number, number]) {
  const light = new DirectionalLight(colour, intensity);
  light.position.set(...position);
  light.target.position.set(0, 0, -1);
  return light;
}

function parseModel(bytes: ArrayBuffer, format: ModelFormat, material: Material): Object3D {
  if (format === "stl") {
    const geometry = new STLLoader().parse(bytes);
    geometry.computeVertexNormals();
    return new Mesh(geometry, material);
  }
  const group = new OBJLoader().parse(new TextDecoder("utf-8").decode(bytes));
  group.traverse((child) => {
    if (child instanceof Mesh) child.material = material;
  });
  return group;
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

  const renderer = new WebGLRenderer({ antialias: true, alpha: true });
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
  for (const light of [key, fill, rim]) camera.add(light, light.target);
  scene.add(camera);

  model.traverse((child) => {
    child.castShadow = true;
    child.receiveShadow = true;
  });
  scene.add(model);

  const box = new Box3().setFromObject(model);
  const centre = box.getCenter(new Vector3());
  const size = box.getSize(new Vector3());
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
  const distance = (largest / (2 * Math.tan((FOV_DEGREES * Math.PI) / 180 / 2))) * 1.25;
  camera.position.set(centre.x + 0.5 * distance, centre.y + 0.5 * distance, centre.z + distance);
  camera.lookAt(centre);
  camera.near = 0.001 * distance;
  camera.far = 100 * distance;
  camera.updateProjectionMatrix();

  const controls = new TrackballControls(camera, canvas);
  controls.target.copy(centre);
  controls.rotateSpeed = 3.0;
  controls.zoomSpeed = 1.5;
  controls.panSpeed = 1.0;
  controls.keys = ["", "", ""];
  controls.update();
  let frame = requestAnimationFrame(() => controls.handleResize());

  const fit = () => {
    const w = container.clientWidth;
    const h = container.clientHeight;
    if (w === 0 || h === 0) return;
    renderer.setSize(w, h);
    camera.aspect = w / h;
    camera.updateProjectionMatrix();
    controls.handleResize();
  };
  fit();
  const sizeWatcher = new ResizeObserver(fit);
  sizeWatcher.observe(container);

  let disposed = false;
  const loop = () => {
    if (disposed) return;
    frame = requestAnimationFrame(loop);
    controls.update();
    renderer.render(scene, camera);
  };
  frame = requestAnimationFrame(loop);

  return {
    dispose() {
      if (disposed) return;
      disposed = true;
      cancelAnimationFrame(frame);
      controls.dispose();
      scene.traverse((child) => {
        if (!(child instanceof Mesh)) return;
        child.geometry.dispose();
        const materials: Material[] = Array.isArray(child.material)
          ? child.material
          : [child.material];
        materials.forEach((m) => m.dispose());
      });
      renderer.dispose();
      sizeWatcher.disconnect();
      canvas.removeEventListener("webglcontextlost", lost);
      canvas.remove();
    },
  };
}

// The scan in 3D: the last profiles as a point cloud drawn with three.js, coloured by z as
// the range image is. Polls the viewer's cloud rows at the display rate; each row is one
// frame's line sampled to at most a fixed number of points, placed the scan step behind the
// one before it. The mouse turns (left), pans (right) and zooms (wheel) the view.
'use strict';

const cloud = {
  lastRow: 0,      // number of the newest row taken
  firstRow: 0,     // number of the first row taken, the origin along the scan
  slots: 0,        // rows the geometry holds (a ring)
  points: 0,       // points per row
  step: 1,         // mm per row
  zMin: Infinity, zMax: -Infinity,
  xMin: Infinity, xMax: -Infinity,
  dirty: false,
  fitted: false,   // the camera was placed on the first rows
  renders: 0,
};

const cloudView = (() => {
  const canvas = $('cloud');
  if (typeof THREE === 'undefined' || !THREE.OrbitControls) {
    $('cloud-caption').textContent = 'the 3D view cannot run here (no three.js)';
    return null;
  }
  let renderer;
  try {
    renderer = new THREE.WebGLRenderer({ canvas: canvas, antialias: true, preserveDrawingBuffer: true });
  } catch (e) {
    $('cloud-caption').textContent = 'the 3D view needs WebGL, which this browser does not offer';
    return null;
  }
  renderer.setClearColor(background);
  const scene = new THREE.Scene();
  const camera = new THREE.PerspectiveCamera(45, 1, 1, 1e6);
  camera.up.set(0, 1, 0);
  const controls = new THREE.OrbitControls(camera, canvas);
  controls.screenSpacePanning = true;
  // The rows' group slides back as rows come, so that the newest row stays at z = 0 and
  // older ones lie behind it.
  const group = new THREE.Group();
  scene.add(group);
  return { renderer: renderer, scene: scene, camera: camera, controls: controls, group: group,
           geometry: null, positions: null, colours: null };
})();

// Makes the geometry once the row size is known: slots rows of points points.
function makeCloud(slots, points) {
  const v = cloudView;
  cloud.slots = slots;
  cloud.points = points;
  v.positions = new Float32Array(slots * points * 3).fill(NaN);
  v.colours = new Float32Array(slots * points * 3);
  v.geometry = new THREE.BufferGeometry();
  v.geometry.setAttribute('position', new THREE.BufferAttribute(v.positions, 3));
  v.geometry.setAttribute('color', new THREE.BufferAttribute(v.colours, 3));
  const material = new THREE.PointsMaterial({ size: 2, sizeAttenuation: false, vertexColors: THREE.VertexColors });
  const mesh = new THREE.Points(v.geometry, material);
  // The bounds change with every row and hold NaN for missing points: never culled.
  mesh.frustumCulled = false;
  v.group.add(mesh);
}

// Colours every point by z over the range seen so far.
function colourCloud() {
  const v = cloudView;
  const span = Math.max(cloud.zMax - cloud.zMin, 1e-6);
  for (let i = 0; i < v.positions.length; i += 3) {
    // Scene y is -z: nearer to the sensor is higher.
    const z = -v.positions[i + 1];
    const [r, g, b] = heightColour(isFinite(z) ? (cloud.zMax - z) / span : 0);
    v.colours[i] = r / 255; v.colours[i + 1] = g / 255; v.colours[i + 2] = b / 255;
  }
  v.geometry.attributes.color.needsUpdate = true;
}

function addCloudRows(buffer) {
  const header = parseRows(buffer, 'KTVC');
  if (!header) return;
  const { first, count, cells: points, kept } = header;
  cloud.step = header.step;
  if (count === 0 || kept === 0) return;
  const v = cloudView;
  if (!v.geometry) makeCloud(kept, points);
  if (points !== cloud.points || kept !== cloud.slots) return;
  if (!cloud.firstRow) cloud.firstRow = first;
  const rows = new Float32Array(buffer.slice(32, 32 + count * points * 8));
  for (let r = 0; r < count; ++r) {
    const number = first + r;
    const slot = (number % cloud.slots) * points * 3;
    const along = (number - cloud.firstRow) * cloud.step;
    for (let k = 0; k < points; ++k) {
      const x = rows[(r * points + k) * 2], z = rows[(r * points + k) * 2 + 1];
      const o = slot + k * 3;
      if (isFinite(x) && isFinite(z)) {
        cloud.zMin = Math.min(cloud.zMin, z); cloud.zMax = Math.max(cloud.zMax, z);
        cloud.xMin = Math.min(cloud.xMin, x); cloud.xMax = Math.max(cloud.xMax, x);
        v.positions[o] = x; v.positions[o + 1] = -z; v.positions[o + 2] = along;
      } else {
        v.positions[o] = v.positions[o + 1] = v.positions[o + 2] = NaN;
      }
    }
  }
  cloud.lastRow = first + count - 1;
  v.group.position.z = -(cloud.lastRow - cloud.firstRow) * cloud.step;
  v.geometry.attributes.position.needsUpdate = true;
  colourCloud();
  if (!cloud.fitted && isFinite(cloud.zMin)) fitCloud();
  const shown = Math.min(cloud.lastRow - cloud.firstRow + 1, cloud.slots);
  $('cloud-caption').textContent = 'last ' + shown + ' profiles of up to ' + points + ' points, ' + cloud.step +
    ' mm apart; z from ' + cloud.zMin.toFixed(0) + ' to ' + cloud.zMax.toFixed(0) + ' mm, nearer is brighter';
  cloud.dirty = true;
}

// Looks at the rows from above and in front, the whole of them in sight.
function fitCloud() {
  const v = cloudView;
  const width = Math.max(cloud.xMax - cloud.xMin, 1);
  const length = cloud.slots * cloud.step;
  const middle = new THREE.Vector3((cloud.xMin + cloud.xMax) / 2, -(cloud.zMin + cloud.zMax) / 2, -length / 2);
  const size = Math.max(width, length);
  v.controls.target.copy(middle);
  v.camera.position.set(middle.x + size * 0.45, middle.y + size * 0.8, middle.z + size * 1.1);
  v.camera.near = size / 1000;
  v.camera.far = size * 20;
  v.camera.updateProjectionMatrix();
  v.controls.update();
  cloud.fitted = true;
}

function renderCloud() {
  const v = cloudView;
  const canvas = v.renderer.domElement;
  const width = canvas.clientWidth, height = canvas.clientHeight;
  if (width > 0 && height > 0 && (canvas.width !== Math.round(width * devicePixelRatio) ||
                                  canvas.height !== Math.round(height * devicePixelRatio))) {
    v.renderer.setPixelRatio(devicePixelRatio);
    v.renderer.setSize(width, height, false);
    v.camera.aspect = width / height;
    v.camera.updateProjectionMatrix();
    cloud.dirty = true;
  }
  if (!cloud.dirty) return;
  cloud.dirty = false;
  v.renderer.render(v.scene, v.camera);
  ++cloud.renders;
}

async function cloudLoop() {
  for (;;) {
    const started = performance.now();
    try {
      const response = await fetch('/api/cloud?after=' + cloud.lastRow);
      addCloudRows(await response.arrayBuffer());
    } catch (e) {
      // The viewer is gone or restarting; the health loop shows it.
    }
    await new Promise((resolve) => setTimeout(resolve, Math.max(displayPeriodMs - (performance.now() - started), 10)));
  }
}

function animateCloud() {
  renderCloud();
  requestAnimationFrame(animateCloud);
}

if (cloudView) {
  cloudView.controls.addEventListener('change', () => { cloud.dirty = true; });
  $('cloud-reset').addEventListener('click', () => { if (cloud.slots) fitCloud(); cloud.dirty = true; });
  cloudLoop();
  requestAnimationFrame(animateCloud);
}

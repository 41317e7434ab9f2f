// The viewer page: polls the sampled profile, the left image and the range rows at the
// display rate, the stream health twice a second, and sends changes with the run's token
// (taken from the address's fragment, which the browser never sends to the server).
'use strict';

const token = new URLSearchParams(location.hash.slice(1)).get('token') || '';
const displayPeriodMs = 50;
const healthPeriodMs = 500;
const background = '#0d1117';

const $ = (id) => document.getElementById(id);

function post(path, body) {
  return fetch(path, {
    method: 'POST',
    headers: { 'X-Tavix-Token': token, 'Content-Type': 'text/plain' },
    body: body || '',
  });
}

// Reads the reply of a request: its JSON, with an error text for a refused request.
async function replyOf(response) {
  let json = {};
  try { json = await response.json(); } catch (e) { json = {}; }
  if (!response.ok && !json.error) json.error = 'request refused (' + response.status + ')';
  return json;
}

function showMessage(element, text, kind) {
  element.textContent = text;
  element.className = 'message' + (kind ? ' ' + kind : '');
}

function setRows(table, rows) {
  const body = table.tBodies[0];
  body.textContent = '';
  for (const [label, value] of rows) {
    const row = body.insertRow();
    row.insertCell().textContent = label;
    const cell = row.insertCell();
    cell.className = 'value';
    cell.textContent = value;
  }
}

// ---- profile and left image

// Scale of the profile plot: grows to hold every point seen.
const bounds = { xMin: Infinity, xMax: -Infinity, zMin: Infinity, zMax: -Infinity };

function parseProfile(buffer) {
  const view = new DataView(buffer);
  if (buffer.byteLength < 56 || String.fromCharCode(...new Uint8Array(buffer, 0, 4)) !== 'KTVP') return null;
  const count = view.getUint32(32, true);
  const flags = view.getUint32(36, true);
  const profile = {
    sequence: Number(view.getBigUint64(8, true)),
    frameIndex: Number(view.getBigUint64(16, true)),
    timeStamp: Number(view.getBigUint64(24, true)),
    count: count,
    hasPositions: (flags & 1) !== 0,
    hasImage: (flags & 2) !== 0,
    origin: [view.getInt32(40, true), view.getInt32(44, true)],
    imageSize: [view.getUint32(48, true), view.getUint32(52, true)],
    points: new Float32Array(buffer.slice(56, 56 + count * 12)),
    positions: null,
  };
  if (profile.hasPositions) profile.positions = new Float32Array(buffer.slice(56 + count * 12, 56 + count * 20));
  return profile;
}

function drawProfile(profile) {
  const canvas = $('profile');
  const g = canvas.getContext('2d');
  g.fillStyle = background;
  g.fillRect(0, 0, canvas.width, canvas.height);
  const p = profile.points;
  for (let i = 0; i < profile.count; ++i) {
    const x = p[i * 3], z = p[i * 3 + 2];
    if (!isFinite(x) || !isFinite(z)) continue;
    bounds.xMin = Math.min(bounds.xMin, x); bounds.xMax = Math.max(bounds.xMax, x);
    bounds.zMin = Math.min(bounds.zMin, z); bounds.zMax = Math.max(bounds.zMax, z);
  }
  const margin = 20;
  const xSpan = Math.max(bounds.xMax - bounds.xMin, 1), zSpan = Math.max(bounds.zMax - bounds.zMin, 1);
  const scale = Math.min((canvas.width - 2 * margin) / xSpan, (canvas.height - 2 * margin) / zSpan);
  const px = (x) => margin + (x - bounds.xMin) * scale;
  // Nearer to the sensor (smaller z) is drawn higher.
  const pz = (z) => canvas.height - margin - (bounds.zMax - z) * scale;
  g.strokeStyle = '#30363d';
  g.strokeRect(margin - 1, margin - 1, canvas.width - 2 * margin + 2, canvas.height - 2 * margin + 2);
  g.fillStyle = '#4fd1c5';
  for (let i = 0; i < profile.count; ++i) {
    const x = p[i * 3], z = p[i * 3 + 2];
    if (isFinite(x) && isFinite(z)) g.fillRect(px(x) - 1, pz(z) - 1, 3, 3);
  }
  g.fillStyle = '#8b949e';
  g.font = '12px sans-serif';
  g.fillText('x ' + bounds.xMin.toFixed(0) + ' to ' + bounds.xMax.toFixed(0) + ' mm', margin, 14);
  g.fillText('z ' + bounds.zMin.toFixed(0) + ' to ' + bounds.zMax.toFixed(0) + ' mm', canvas.width - 160, 14);
  $('profile-caption').textContent =
    'frame ' + profile.frameIndex + ', ' + profile.count + ' points, time stamp ' + profile.timeStamp + ' us';
}

let imageSequence = 0;

// The sample's left image, decoded; null when it has none or was drawn already.
async function loadImage(profile) {
  if (!profile.hasImage || profile.sequence === imageSequence) return null;
  const response = await fetch('/api/left.jpg?sequence=' + profile.sequence);
  return response.ok ? createImageBitmap(await response.blob()) : null;
}

function drawImage(profile, bitmap) {
  imageSequence = profile.sequence;
  const canvas = $('left-image');
  if (canvas.width !== bitmap.width || canvas.height !== bitmap.height) {
    canvas.width = bitmap.width;
    canvas.height = bitmap.height;
  }
  const g = canvas.getContext('2d');
  g.drawImage(bitmap, 0, 0);
  bitmap.close();
  if (profile.positions) {
    g.fillStyle = 'rgba(248, 81, 73, 0.9)';
    const q = profile.positions;
    for (let i = 0; i < profile.count; ++i)
      g.fillRect(q[i * 2] - profile.origin[0] - 1, q[i * 2 + 1] - profile.origin[1] - 1, 2, 2);
  }
  $('image-caption').textContent = 'frame ' + profile.frameIndex + ', ' + profile.imageSize.join(' x ') +
    ' at ' + profile.origin.join(', ') + ' of the camera frame';
}

// ---- range image

const range = { rows: 512, columns: 256, lastRow: 0, cells: null, zMin: Infinity, zMax: -Infinity };

function addRangeRows(buffer) {
  const view = new DataView(buffer);
  if (buffer.byteLength < 24 || String.fromCharCode(...new Uint8Array(buffer, 0, 4)) !== 'KTVR') return;
  const first = Number(view.getBigUint64(8, true));
  const count = view.getUint32(16, true);
  const columns = view.getUint32(20, true);
  if (count === 0) return;
  if (!range.cells || columns !== range.columns) {
    range.columns = columns;
    range.cells = new Float32Array(range.rows * columns).fill(NaN);
  }
  const rows = new Float32Array(buffer.slice(24, 24 + count * columns * 4));
  for (const z of rows) if (isFinite(z)) { range.zMin = Math.min(range.zMin, z); range.zMax = Math.max(range.zMax, z); }
  // Scroll up by the new rows, then copy them in at the bottom.
  const keep = Math.max(range.rows - count, 0);
  range.cells.copyWithin(0, (range.rows - keep) * columns);
  const taken = Math.min(count, range.rows);
  range.cells.set(rows.subarray((count - taken) * columns), keep * columns);
  range.lastRow = first + count - 1;
  drawRange();
}

function drawRange() {
  const canvas = $('range');
  canvas.width = range.columns;
  const g = canvas.getContext('2d');
  const image = g.createImageData(range.columns, range.rows);
  const span = Math.max(range.zMax - range.zMin, 1e-6);
  for (let i = 0; i < range.cells.length; ++i) {
    const z = range.cells[i];
    const o = i * 4;
    image.data[o + 3] = 255;
    if (!isFinite(z)) { image.data[o] = 13; image.data[o + 1] = 17; image.data[o + 2] = 23; continue; }
    // Nearer is brighter: blue far, yellow near.
    const t = (range.zMax - z) / span;
    image.data[o] = 40 + 215 * t;
    image.data[o + 1] = 60 + 170 * t;
    image.data[o + 2] = 160 - 120 * t;
  }
  g.putImageData(image, 0, 0);
}

// ---- loops

async function displayLoop() {
  for (;;) {
    const started = performance.now();
    try {
      const response = await fetch('/api/profile');
      const profile = parseProfile(await response.arrayBuffer());
      if (profile && profile.sequence > 0) {
        // The profile and its image are drawn together, so that the points match the image.
        const bitmap = await loadImage(profile);
        drawProfile(profile);
        if (bitmap) drawImage(profile, bitmap);
      }
      const rows = await fetch('/api/range?after=' + range.lastRow);
      addRangeRows(await rows.arrayBuffer());
    } catch (e) {
      // The viewer is gone or restarting; the health loop shows it.
    }
    await new Promise((resolve) => setTimeout(resolve, Math.max(displayPeriodMs - (performance.now() - started), 10)));
  }
}

async function healthLoop() {
  for (;;) {
    const state = $('state');
    try {
      const h = await (await fetch('/api/health')).json();
      state.textContent = h.state;
      state.className = 'state ' + h.state.split(' ')[0];
      setRows($('health'), [
        ['State', h.state + (h.error ? ' (' + h.error + ')' : '')],
        ['Frames shown', h.frames + ' since the start, ' + h.rate.toFixed(1) + ' fps'],
        ['Received by the device', h.received],
        ['Missed frames (index gaps)', h.missedFrames],
        ['Time stamp step', h.meanGapMs.toFixed(2) + ' ms mean, ' + h.maxGapMs.toFixed(2) + ' ms max'],
        ['Dropped by the full queue', h.dropped],
        ['Packets without a result', h.undecoded],
        ['Queue depth', h.queueDepth],
        ['Reconnects', h.reconnects],
        ['Sensor reports', h.sensorReports],
        ['Points per frame', h.pointsPerFrame],
      ]);
    } catch (e) {
      state.textContent = 'viewer unreachable';
      state.className = 'state unreachable';
    }
    await new Promise((resolve) => setTimeout(resolve, healthPeriodMs));
  }
}

// ---- sensor and parameters

async function loadDevice() {
  const d = await (await fetch('/api/device')).json();
  $('sensor-title').textContent = d.name + ' at ' + d.address;
  const rows = [
    ['Name', d.name], ['Address', d.address], ['MAC', d.mac], ['GUID', d.guid], ['Device ID', d.deviceId],
    ['Protocol', d.protocolVersion], ['Hardware flags', '0x' + d.hardwareFlags.toString(16)],
    ['Resolution', d.resolution.join(' x ')], ['Found by', d.discovered ? 'discovery' : 'its address'],
  ];
  for (const [key, value] of Object.entries(d.versions)) rows.push([key + ' version', value]);
  rows.push(['Description', d.description]);
  if (d.versionError) rows.push(['Versions', d.versionError]);
  setRows($('device'), rows);
}

async function loadParameters() {
  const list = await (await fetch('/api/parameters')).json();
  const body = $('parameters').tBodies[0];
  body.textContent = '';
  for (const p of list) {
    const row = body.insertRow();
    row.insertCell().textContent = p.name;
    const value = row.insertCell();
    value.className = 'value';
    value.id = 'value-' + p.name;
    value.textContent = p.readable ? (p.error || p.value) : '(can only be set)';
    const inputCell = row.insertCell();
    const buttonCell = row.insertCell();
    row.insertCell().textContent = p.description;
    const message = row.insertCell();
    message.id = 'message-' + p.name;
    message.className = 'message';
    if (!p.writable) continue;
    const input = document.createElement('input');
    input.dataset.name = p.name;
    input.placeholder = p.value || '';
    input.title = p.form;
    inputCell.append(input);
    const button = document.createElement('button');
    button.type = 'button';
    button.dataset.set = p.name;
    button.textContent = 'Set';
    button.addEventListener('click', () => setParameter(p.name, input.value));
    input.addEventListener('keydown', (e) => { if (e.key === 'Enter') setParameter(p.name, input.value); });
    buttonCell.append(button);
  }
}

async function setParameter(name, text) {
  const message = $('message-' + name);
  showMessage(message, 'setting...');
  const reply = await replyOf(await post('/api/parameters/' + name, text));
  if (reply.error) return showMessage(message, reply.error, 'error');
  if (reply.value !== undefined) $('value-' + name).textContent = reply.value;
  showMessage(message, 'set', 'done');
}

async function control(path) {
  const message = $('control-message');
  const reply = await replyOf(await post(path));
  showMessage(message, reply.error || '', reply.error ? 'error' : '');
}

$('start').addEventListener('click', () => control('/api/stream/start'));
$('stop').addEventListener('click', () => control('/api/stream/stop'));
$('refresh').addEventListener('click', loadParameters);
$('ply-frames').addEventListener('input', (e) => {
  $('download-ply').href = '/api/points.ply?frames=' + encodeURIComponent(e.target.value);
});
if (!token) showMessage($('control-message'), 'no token in the address: changes will be refused', 'error');

loadDevice().catch(() => {});
loadParameters().catch(() => {});
displayLoop();
healthLoop();

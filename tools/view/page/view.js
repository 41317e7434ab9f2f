// The viewer page: polls the sampled profile, the left image and the range rows at the
// display rate, the stream health twice a second, and sends changes with the run's token
// (taken from the address's fragment, which the browser never sends to the server). The 3D
// view is view3d.js.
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

// ---- axes and colours

// Tick marks for min..max: about count steps of 1, 2 or 5 times a power of ten.
function ticks(min, max, count) {
  const raw = (max - min) / Math.max(count, 1);
  if (!(raw > 0) || !isFinite(raw)) return [min];
  const power = Math.pow(10, Math.floor(Math.log10(raw)));
  const step = [1, 2, 5, 10].map((m) => m * power).find((s) => s >= raw);
  const out = [];
  for (let t = Math.ceil(min / step) * step; t <= max + step * 1e-9; t += step)
    out.push(Math.abs(t) < step * 1e-9 ? 0 : t);
  return out;
}

const axisColour = '#8b949e';
const gridColour = '#21262d';

// Draws a frame around area with ticks and labels: x across from x.min to x.max, y down
// from y.top (at the top edge) to y.bottom; labels name the axes. grid: lines across the
// area at the ticks (else the ticks stay outside it).
function drawAxes(g, area, x, y, labels, grid) {
  g.save();
  g.strokeStyle = gridColour;
  g.fillStyle = axisColour;
  g.font = '12px sans-serif';
  g.lineWidth = 1;
  const toX = (v) => area.left + (v - x.min) / (x.max - x.min) * area.width;
  const toY = (v) => area.top + (v - y.top) / (y.bottom - y.top) * area.height;
  g.textAlign = 'center';
  g.textBaseline = 'top';
  for (const t of ticks(x.min, x.max, Math.max(2, Math.floor(area.width / 80)))) {
    const px = Math.round(toX(t)) + 0.5;
    g.beginPath();
    g.moveTo(px, grid ? area.top : area.top + area.height);
    g.lineTo(px, area.top + area.height + 4);
    g.stroke();
    g.fillText(String(+t.toFixed(3)), px, area.top + area.height + 6);
  }
  g.textAlign = 'right';
  g.textBaseline = 'middle';
  const yMin = Math.min(y.top, y.bottom), yMax = Math.max(y.top, y.bottom);
  for (const t of ticks(yMin, yMax, Math.max(2, Math.floor(area.height / 50)))) {
    const py = Math.round(toY(t)) + 0.5;
    g.beginPath(); g.moveTo(area.left - 4, py); g.lineTo(grid ? area.left + area.width : area.left, py); g.stroke();
    g.fillText(String(+t.toFixed(3)), area.left - 6, py);
  }
  g.strokeStyle = axisColour;
  g.strokeRect(area.left - 0.5, area.top - 0.5, area.width + 1, area.height + 1);
  g.textAlign = 'center';
  g.textBaseline = 'bottom';
  g.fillText(labels[0], area.left + area.width / 2, area.top + area.height + 34);
  g.translate(14, area.top + area.height / 2);
  g.rotate(-Math.PI / 2);
  g.textBaseline = 'middle';
  g.fillText(labels[1], 0, 0);
  g.restore();
}

// Gives the canvas one pixel per CSS pixel of its width (text stays readable in a narrow
// window) and a height of aspect times that, within min and max.
function fitCanvas(canvas, aspect, min, max) {
  const width = canvas.clientWidth;
  if (width > 0) {
    const height = Math.round(Math.min(max, Math.max(min, width * aspect)));
    if (canvas.width !== width) canvas.width = width;
    if (canvas.height !== height) canvas.height = height;
  }
  return canvas;
}

// The colour of a distance: t = 0 far (blue) to 1 near (yellow), as [r, g, b] in 0..255.
function heightColour(t) {
  return [40 + 215 * t, 60 + 170 * t, 160 - 120 * t];
}

// ---- profile and left image

// Scale of the profile plot: grows to hold every point seen.
const bounds = { xMin: Infinity, xMax: -Infinity, zMin: Infinity, zMax: -Infinity };
const pointColour = '#4fd1c5';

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

// The plot's ranges: the points' bounds, widened so that x and z share one scale when asked.
function profileRanges(area) {
  const x = { min: bounds.xMin, max: Math.max(bounds.xMax, bounds.xMin + 1) };
  const z = { min: bounds.zMin, max: Math.max(bounds.zMax, bounds.zMin + 1) };
  if ($('equal-scale').checked) {
    const scale = Math.max((x.max - x.min) / area.width, (z.max - z.min) / area.height);
    const xMid = (x.min + x.max) / 2, zMid = (z.min + z.max) / 2;
    x.min = xMid - scale * area.width / 2; x.max = xMid + scale * area.width / 2;
    z.min = zMid - scale * area.height / 2; z.max = zMid + scale * area.height / 2;
  } else {
    const pad = (z.max - z.min) * 0.05;
    z.min -= pad; z.max += pad;
  }
  return { x: x, z: z };
}

let lastProfile = null;

function drawProfile(profile) {
  lastProfile = profile;
  const canvas = fitCanvas($('profile'), 0.3, 220, 360);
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
  if (!isFinite(bounds.xMin)) return;
  const area = { left: 64, top: 10, width: canvas.width - 80, height: canvas.height - 56 };
  const r = profileRanges(area);
  // Nearer to the sensor (smaller z) is drawn higher.
  drawAxes(g, area, r.x, { top: r.z.min, bottom: r.z.max }, ['x (mm)', 'z (mm)'], true);
  const px = (x) => area.left + (x - r.x.min) / (r.x.max - r.x.min) * area.width;
  const pz = (z) => area.top + (z - r.z.min) / (r.z.max - r.z.min) * area.height;
  g.fillStyle = pointColour;
  for (let i = 0; i < profile.count; ++i) {
    const x = p[i * 3], z = p[i * 3 + 2];
    if (isFinite(x) && isFinite(z)) g.fillRect(Math.round(px(x)) - 1, Math.round(pz(z)) - 1, 3, 3);
  }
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

// The camera frame's size, from the sensor's description.
let cameraSize = null;

function drawImage(profile, bitmap) {
  imageSequence = profile.sequence;
  const canvas = $('left-image');
  // The canvas takes the image's own size; the style sheet keeps its aspect ratio.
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
  const [w, h] = profile.imageSize, [u, v] = profile.origin;
  $('image-caption').textContent = 'frame ' + profile.frameIndex + ': columns ' + u + ' to ' + (u + w - 1) +
    ' and rows ' + v + ' to ' + (v + h - 1) + ' (' + w + ' \u00d7 ' + h + ') of the ' +
    (cameraSize ? cameraSize.join(' \u00d7 ') + ' ' : '') + 'camera frame';
}

// ---- range image

// The page keeps the rows as the server sends them (first x, last x, heights) and draws
// them resampled over the x seen so far, so that across is x in mm and along is the scan step.
const range = { rows: 512, columns: 256, rowFloats: 258, lastRow: 0, cells: null, step: 1,
                xMin: Infinity, xMax: -Infinity, zMin: Infinity, zMax: -Infinity, drawn: null };

// The header of a reply of live rows (range or cloud): null when it is not one of magic.
// The rows' floats follow it, from byte 32.
function parseRows(buffer, magic) {
  const view = new DataView(buffer);
  if (buffer.byteLength < 32 || String.fromCharCode(...new Uint8Array(buffer, 0, 4)) !== magic) return null;
  return { first: Number(view.getBigUint64(8, true)), count: view.getUint32(16, true),
           cells: view.getUint32(20, true), kept: view.getUint32(24, true), step: view.getFloat32(28, true) };
}

function addRangeRows(buffer) {
  const header = parseRows(buffer, 'KTVR');
  if (!header) return;
  const { first, count, cells: columns, kept } = header;
  range.step = header.step;
  if (count === 0 || kept === 0) return;
  const rowFloats = columns + 2;
  if (!range.cells || columns !== range.columns || kept !== range.rows) {
    range.columns = columns;
    range.rows = kept;
    range.rowFloats = rowFloats;
    range.cells = new Float32Array(range.rows * rowFloats).fill(NaN);
  }
  const rows = new Float32Array(buffer.slice(32, 32 + count * rowFloats * 4));
  for (let r = 0; r < count; ++r) {
    const x0 = rows[r * rowFloats], x1 = rows[r * rowFloats + 1];
    if (isFinite(x0) && isFinite(x1)) {
      range.xMin = Math.min(range.xMin, x0, x1); range.xMax = Math.max(range.xMax, x0, x1);
    }
    for (let c = 2; c < rowFloats; ++c) {
      const z = rows[r * rowFloats + c];
      if (isFinite(z)) { range.zMin = Math.min(range.zMin, z); range.zMax = Math.max(range.zMax, z); }
    }
  }
  // Scroll up by the new rows, then copy them in at the bottom.
  const keep = Math.max(range.rows - count, 0);
  range.cells.copyWithin(0, (range.rows - keep) * rowFloats);
  const taken = Math.min(count, range.rows);
  range.cells.set(rows.subarray((count - taken) * rowFloats), keep * rowFloats);
  range.lastRow = first + count - 1;
  drawRange();
}

// The rows as an image of width columns over x from range.xMin to range.xMax.
function rangeBitmap(width) {
  const image = new ImageData(width, range.rows);
  const span = Math.max(range.zMax - range.zMin, 1e-6);
  const xSpan = range.xMax - range.xMin;
  for (let r = 0; r < range.rows; ++r) {
    const row = r * range.rowFloats;
    const x0 = range.cells[row], x1 = range.cells[row + 1];
    for (let p = 0; p < width; ++p) {
      const o = (r * width + p) * 4;
      image.data[o + 3] = 255;
      const x = range.xMin + (p + 0.5) / width * xSpan;
      const c = Math.floor((x - x0) / (x1 - x0) * range.columns);
      const z = c >= 0 && c < range.columns ? range.cells[row + 2 + c] : NaN;
      if (!isFinite(z)) { image.data[o] = 13; image.data[o + 1] = 17; image.data[o + 2] = 23; continue; }
      const [red, green, blue] = heightColour((range.zMax - z) / span);
      image.data[o] = red; image.data[o + 1] = green; image.data[o + 2] = blue;
    }
  }
  return image;
}

function drawRange() {
  const canvas = fitCanvas($('range'), 0.93, 300, 520);
  const g = canvas.getContext('2d');
  g.fillStyle = background;
  g.fillRect(0, 0, canvas.width, canvas.height);
  if (!(range.xMax > range.xMin) || !isFinite(range.zMin)) return;
  // One scale in mm per pixel across and along, as large as the room left of the colour bar.
  const room = { left: 64, top: 10, width: canvas.width - 64 - 96, height: canvas.height - 56 };
  const xSpan = range.xMax - range.xMin, along = range.rows * range.step;
  const scale = Math.min(room.width / xSpan, room.height / Math.max(along, 1e-6));
  const area = { left: room.left, top: room.top, width: Math.round(xSpan * scale), height: Math.round(along * scale) };
  const source = document.createElement('canvas');
  source.width = Math.max(1, Math.min(area.width, 1024));
  source.height = range.rows;
  source.getContext('2d').putImageData(rangeBitmap(source.width), 0, 0);
  g.imageSmoothingEnabled = false;
  g.drawImage(source, area.left, area.top, area.width, area.height);
  drawAxes(g, area, { min: range.xMin, max: range.xMax }, { top: along, bottom: 0 },
           ['x (mm)', 'along (mm back from the newest row)'], false);
  range.drawn = { width: area.width, height: area.height, left: area.left, top: area.top, xSpan: xSpan, along: along };

  // The colour bar: z in mm, nearer (brighter) at the top.
  const bar = { left: area.left + area.width + 24, top: area.top, width: 16, height: area.height };
  for (let y = 0; y < bar.height; ++y) {
    const [red, green, blue] = heightColour(1 - y / Math.max(bar.height - 1, 1));
    g.fillStyle = 'rgb(' + Math.round(red) + ',' + Math.round(green) + ',' + Math.round(blue) + ')';
    g.fillRect(bar.left, bar.top + y, bar.width, 1);
  }
  g.save();
  g.fillStyle = axisColour;
  g.strokeStyle = axisColour;
  g.font = '12px sans-serif';
  g.textBaseline = 'middle';
  g.strokeRect(bar.left - 0.5, bar.top - 0.5, bar.width + 1, bar.height + 1);
  const zSpan = Math.max(range.zMax - range.zMin, 1e-6);
  for (const t of ticks(range.zMin, range.zMax, Math.max(2, Math.floor(bar.height / 50)))) {
    const y = Math.round(bar.top + (t - range.zMin) / zSpan * bar.height) + 0.5;
    g.beginPath(); g.moveTo(bar.left + bar.width, y); g.lineTo(bar.left + bar.width + 4, y); g.stroke();
    g.fillText(String(+t.toFixed(3)), bar.left + bar.width + 6, y);
  }
  g.textAlign = 'center';
  g.textBaseline = 'bottom';
  g.fillText('z (mm)', bar.left + bar.width / 2, bar.top + bar.height + 34);
  g.restore();
  $('range-caption').textContent = range.rows + ' rows of ' + range.step + ' mm (the scan step; --scan-step sets it) ' +
    'by ' + xSpan.toFixed(1) + ' mm across';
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
  cameraSize = d.resolution;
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
    const name = row.insertCell();
    name.className = 'name';
    name.textContent = p.name;
    const value = row.insertCell();
    value.className = 'value';
    value.id = 'value-' + p.name;
    showValue(value, p);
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

// A row's value; one the sensor would not read while streaming shows as the last one read.
function showValue(cell, p) {
  cell.textContent = p.readable ? (p.error || p.value) : '(can only be set)';
  if (p.kept) {
    const when = document.createElement('small');
    when.textContent = ' as read at ' + p.readAt + ' (not read while streaming)';
    cell.append(when);
  }
}

async function setParameter(name, text) {
  const message = $('message-' + name);
  showMessage(message, 'setting...');
  const reply = await replyOf(await post('/api/parameters/' + name, text));
  if (reply.error) return showMessage(message, reply.error + (reply.note ? ' (' + reply.note + ')' : ''), 'error');
  if (reply.value !== undefined) showValue($('value-' + name), reply);
  showMessage(message, reply.note ? 'set: ' + reply.note : 'set', 'done');
}

async function control(path) {
  const message = $('control-message');
  const reply = await replyOf(await post(path));
  showMessage(message, reply.error || '', reply.error ? 'error' : '');
}

$('start').addEventListener('click', () => control('/api/stream/start'));
$('stop').addEventListener('click', () => control('/api/stream/stop'));
$('refresh').addEventListener('click', loadParameters);
$('equal-scale').addEventListener('change', () => { if (lastProfile) drawProfile(lastProfile); });
$('ply-frames').addEventListener('input', (e) => {
  $('download-ply').href = '/api/points.ply?frames=' + encodeURIComponent(e.target.value);
});
if (!token) showMessage($('control-message'), 'no token in the address: changes will be refused', 'error');

loadDevice().catch(() => {});
loadParameters().catch(() => {});
displayLoop();
healthLoop();

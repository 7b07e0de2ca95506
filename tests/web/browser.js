// What the browser tests and the benchmark share: Debian's chromium driven
// by playwright-core against build/web/ served on the loopback, keys typed
// into the page's canvas, the canvas compared with the PNG previews, and the
// native program run headless with the same keys for its file and report.
'use strict';
const { chromium } = require('playwright-core');
const { execFileSync, spawnSync } = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { serve } = require('./serve.js');

const BUILD = process.env.DREL_BUILD || path.join(__dirname, '..', '..', 'build');
const WEB_DIR = path.join(BUILD, 'web');
const DIST_DIR = path.join(BUILD, 'dist');
const PREVIEWS = path.join(BUILD, 'previews');

// Chromium on PATH (or DREL_CHROMIUM), with the flags this closed network
// needs; playwright adds --no-sandbox itself.
function chromiumPath() {
  if (process.env.DREL_CHROMIUM) return process.env.DREL_CHROMIUM;
  return execFileSync('sh', ['-c', 'command -v chromium || command -v chromium-browser'], { encoding: 'utf8' }).trim();
}

async function launch(extraArgs = []) {
  return chromium.launch({
    executablePath: chromiumPath(),
    args: ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync', ...extraArgs],
  });
}

// The browser and the loopback server of build/web that a test file's
// tests share: started before them, stopped after them.
function sharedBrowser(test) {
  const shared = {};
  test.before(async () => {
    shared.server = await serve(WEB_DIR);
    shared.browser = await launch();
  });
  test.after(async () => {
    await shared.browser.close();
    await shared.server.close();
  });
  return shared;
}

// A folder copy of build/web without some files, for the missing-data cases.
function webFolderWithout(names) {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'drel-web-'));
  for (const name of fs.readdirSync(WEB_DIR))
    if (!names.includes(name)) fs.copyFileSync(path.join(WEB_DIR, name), path.join(folder, name));
  return folder;
}

// Open a program's page in a new context (empty storage) and click its screen.
async function openProgram(browser, url, program) {
  const context = await browser.newContext({ acceptDownloads: true });
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (error) => errors.push(error.message));
  await page.goto(`${url}index.html?program=${program}`);
  await page.click('#screen');
  return { context, page, errors };
}

// Keys as the tests write them: DOM key names, capitalised ("Enter",
// "ArrowDown", "Control+c"), or text to type character by character ("zed").
const isKeyName = (key) => key.length > 1 && /^[A-Z]/.test(key);

async function typeKeys(page, keys) {
  for (const key of keys) {
    if (isKeyName(key)) await page.keyboard.press(key);
    else for (const character of key) await page.keyboard.press(character);
  }
}

// The same keys as terminal bytes, for a headless run of the native program.
function keyBytes(keys) {
  const NAMED = { Enter: '\r', ArrowUp: '\x1b[A', ArrowDown: '\x1b[B', Escape: '\x1b', Backspace: '\x7f', 'Control+c': '\x03' };
  return keys.map((key) => (key in NAMED ? NAMED[key] : key)).join('');
}

// Run the native program headless from a scratch folder holding it and some
// data files (a program finds its data beside itself too, as the page does).
function headlessRun(program, keys, dataFiles) {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'drel-headless-'));
  for (const name of [program, ...dataFiles]) fs.copyFileSync(path.join(DIST_DIR, name), path.join(folder, name));
  fs.chmodSync(path.join(folder, program), 0o755);
  const run = spawnSync(path.join(folder, program), [], { cwd: folder, input: keyBytes(keys), timeout: 60000 });
  const files = {};
  for (const name of fs.readdirSync(folder))
    if (name !== program && !dataFiles.includes(name)) files[name] = fs.readFileSync(path.join(folder, name));
  fs.rmSync(folder, { recursive: true, force: true });
  return { exitCode: run.status, stdout: run.stdout.toString('latin1'), files };
}

// Differing pixels between the canvas and a preview PNG, in lines
// [firstLine, endLine), outside the text cell `skipCell` ([column, row],
// from 1) where the program draws on the image; decoded and compared in the page.
async function previewDifference(page, previewName, firstLine = 0, endLine = 400, skipCell = [0, 0]) {
  return page.evaluate(comparePreview, previewArguments(previewName, firstLine, endLine, skipCell));
}

function previewArguments(previewName, firstLine = 0, endLine = 400, skipCell = [0, 0]) {
  const png = fs.readFileSync(path.join(PREVIEWS, `${previewName}.png`)).toString('base64');
  return { png, firstLine, endLine, skipCell };
}

// In the page (of any browser): the differing pixels between the canvas and a PNG.
async function comparePreview({ png, firstLine, endLine, skipCell }) {
  const bytes = Uint8Array.from(atob(png), (c) => c.charCodeAt(0));
  const bitmap = await createImageBitmap(new Blob([bytes], { type: 'image/png' }),
    { colorSpaceConversion: 'none', premultiplyAlpha: 'none' });
  const scratch = new OffscreenCanvas(720, 400).getContext('2d');
  scratch.drawImage(bitmap, 0, 0);
  const want = scratch.getImageData(0, firstLine, 720, endLine - firstLine).data;
  const have = await window.drel.pixels(firstLine, endLine);  // as the program's thread drew them
  let differing = 0;
  for (let i = 0; i < want.length; i += 4) {
    const x = (i / 4) % 720, y = firstLine + Math.floor(i / 4 / 720);
    if (Math.floor(x / 9) + 1 === skipCell[0] && Math.floor(y / 16) + 1 === skipCell[1]) continue;
    if (want[i] !== have[i] || want[i + 1] !== have[i + 1] || want[i + 2] !== have[i + 2]) differing++;
  }
  return differing;
}

// Wait until the canvas shows a preview exactly in a band of lines (the
// fade over, the cursor in its off phase); the fewest differing pixels seen.
async function waitForPreview(page, previewName, { firstLine = 0, endLine = 400, skipCell, timeout = 15000 } = {}) {
  const end = Date.now() + timeout;
  let fewest = Infinity;
  while (Date.now() < end) {
    fewest = Math.min(fewest, await previewDifference(page, previewName, firstLine, endLine, skipCell));
    if (fewest === 0) return 0;
    await page.waitForTimeout(25);
  }
  return fewest;
}

// The audio graph as the page measures it: its state and the RMS level of
// its output over the analyser's window; null when none is open. (In the
// page, of any browser.)
function audioLevelInPage() {
  const audio = window.drel.audio;
  if (!audio) return null;
  const samples = new Float32Array(audio.analyser.fftSize);
  audio.analyser.getFloatTimeDomainData(samples);
  let sum = 0;
  for (const sample of samples) sum += sample * sample;
  return { state: audio.context.state, rms: Math.sqrt(sum / samples.length) };
}
const audioLevel = (page) => page.evaluate(audioLevelInPage);

// Tell the page it is hidden (or shown) as a browser tells it:
// document.hidden and a visibilitychange event. Headless browsers keep
// every tab visible, minimised or not; the timers' throttling of a really
// hidden tab is not brought about this way. (In the page, of any browser.)
function setHiddenInPage(state) {
  Object.defineProperty(document, 'hidden', { configurable: true, get: () => state });
  Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => (state ? 'hidden' : 'visible') });
  document.dispatchEvent(new Event('visibilitychange'));
}
const setHidden = (page, hidden) => page.evaluate(setHiddenInPage, hidden);

// axe-core's checks of the page as it is, in any browser: each rule that
// failed ("violations") or that it could not decide ("incomplete"), with the
// elements it names. The library's source is handed in and run in the page.
const AXE_SOURCE = path.join(__dirname, 'node_modules', 'axe-core', 'axe.min.js');
const axeSource = () => fs.readFileSync(AXE_SOURCE, 'utf8');

async function axeFindings(source) {
  if (!window.axe) (0, eval)(source);
  const results = await window.axe.run(document, { resultTypes: ['violations', 'incomplete'] });
  const describe = (rule) => `${rule.id} (${rule.impact || 'to review'}): ${rule.nodes.map((node) => node.target.join(' ')).join(', ')}`;
  return { violations: results.violations.map(describe), incomplete: results.incomplete.map(describe) };
}

// Contrast ratio of two CSS colours ("rgb(r, g, b)"), as WCAG defines it.
function contrast(first, second) {
  const luminance = (colour) => {
    const [r, g, b] = colour.match(/\d+(\.\d+)?/g).slice(0, 3).map(Number).map((v) => {
      const c = v / 255;
      return c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
    });
    return 0.2126 * r + 0.7152 * g + 0.0722 * b;
  };
  const [light, dark] = [luminance(first), luminance(second)].sort((a, b) => b - a);
  return (light + 0.05) / (dark + 0.05);
}

// A page as the checks every engine shares drive it (checks.js).
const driverOf = (page) => ({
  evaluate: (fn, arg) => page.evaluate(fn, arg),
  waitFor: (fn, arg) => page.waitForFunction(fn, arg),
  press: (key) => page.keyboard.press(key),
  typeKeys: (keys) => typeKeys(page, keys),
  waitForPreview: (name, options) => waitForPreview(page, name, options),
  previewDifference: (name) => previewDifference(page, name),
});

async function waitForEnd(page, timeout = 30000) {
  await page.waitForFunction(() => window.drel.ended === true, null, { timeout });
  return page.evaluate(() => ({ exitCode: window.drel.exitCode, report: window.drel.report,
    status: document.getElementById('status').textContent, shown: document.getElementById('report').textContent }));
}

// The file the page offers as a download, as saved by the browser.
async function download(page, name) {
  const link = page.locator(`[id="download-${name}"]`);
  await link.waitFor({ timeout: 10000 });
  const [saved] = await Promise.all([page.waitForEvent('download'), link.click()]);
  return fs.readFileSync(await saved.path());
}

module.exports = {
  BUILD, WEB_DIR, DIST_DIR, serve, launch, sharedBrowser, webFolderWithout, openProgram, typeKeys, headlessRun,
  previewDifference, previewArguments, comparePreview, waitForPreview, audioLevel, setHidden, waitForEnd, download,
  axeSource, axeFindings, contrast, audioLevelInPage, setHiddenInPage, driverOf,
};

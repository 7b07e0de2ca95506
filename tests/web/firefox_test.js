// Both programs in Debian's Firefox ESR (driven through Marionette): a
// whole reqgen and a whole appgen run typed into the page, their screens
// against the PNG previews, their files (as the page keeps them) against
// headless runs'. Skipped where no Firefox is installed.
'use strict';
const test = require('node:test');
const assert = require('node:assert');
const web = require('./browser.js');
const { Firefox, firefoxPath } = require('./firefox.js');

const skip = firefoxPath() ? false : 'no firefox-esr installed';
const shared = {};
test.before(async () => {
  if (skip) return;
  shared.server = await web.serve(web.WEB_DIR);
  shared.firefox = await Firefox.launch();
});
test.after(async () => {
  if (skip) return;
  await shared.firefox.close();
  await shared.server.close();
});

async function waitForPreview(firefox, name, { firstLine = 0, endLine = 400, skipCell = [0, 0], timeout = 20000 } = {}) {
  const end = Date.now() + timeout;
  let fewest = Infinity;
  const args = web.previewArguments(name, firstLine, endLine, skipCell);
  while (Date.now() < end) {
    fewest = Math.min(fewest, await firefox.evaluate(web.comparePreview, args));
    if (fewest === 0) return 0;
    await new Promise((resolve) => setTimeout(resolve, 100));  // the page's own turn
  }
  return fewest;
}

// The file as the page keeps it in IndexedDB, once it is there.
async function storedFile(firefox, name) {
  await firefox.waitFor((file) => new Promise((resolve) => {
    const open = indexedDB.open('drel', 1);
    open.onsuccess = () => {
      const get = open.result.transaction('files').objectStore('files').get(file);
      get.onsuccess = () => { resolve(Boolean(get.result)); open.result.close(); };
    };
    open.onerror = () => resolve(false);
  }), name);
  return Buffer.from(await firefox.evaluate((file) => new Promise((resolve) => {
    const open = indexedDB.open('drel', 1);
    open.onsuccess = () => {
      const get = open.result.transaction('files').objectStore('files').get(file);
      get.onsuccess = () => { resolve(Array.from(get.result.bytes)); open.result.close(); };
    };
  }), name));
}

async function run(firefox, program, steps) {
  // A fresh store for each run: the page keeps files across loads.
  await firefox.goto(`${shared.server.url}index.html`);
  await firefox.evaluate(() => new Promise((resolve) => {
    const request = indexedDB.deleteDatabase('drel');
    request.onsuccess = request.onerror = request.onblocked = () => resolve();
  }));
  await firefox.goto(`${shared.server.url}index.html?program=${program}`);
  await firefox.click('#screen');
  for (const [preview, options, keys] of steps) {
    if (preview) assert.strictEqual(await waitForPreview(firefox, preview, options), 0, preview);
    await firefox.typeKeys(keys);
  }
  await firefox.waitFor(() => window.drel.ended === true);
  return firefox.evaluate(() => ({ exitCode: window.drel.exitCode, status: document.getElementById('status').textContent }));
}

// Guards against the page working in Chromium only: another engine's
// canvas, keys, file system store and audio graph.
test('a whole request in Firefox', { skip }, async () => {
  const form = ['zed', 'Enter', 'Enter', 'Enter', 'Enter', 'Enter', 'Enter', 'Enter', 'Enter',
    'ArrowDown', 'ArrowDown', 'Enter', '20', 'Enter', 'Enter'];
  const end = await run(shared.firefox, 'reqgen', [
    ['title', { endLine: 384 }, ['x']],
    ['form', {}, form],
    ['closing', {}, ['x', 'x']],
  ]);
  assert.strictEqual(end.exitCode, 0);
  assert.match(end.status, /reqgen ended with exit code 0\./);
  const headless = web.headlessRun('reqgen', ['x', ...form, 'x', 'x'], ['broadway.fnt']);
  assert.deepStrictEqual(await storedFile(shared.firefox, 'drel.req'), headless.files['drel.req']);
});

test('a whole application with music in Firefox', { skip }, async () => {
  const answers = ['zed', ...Array(19).fill('Enter')];
  const device = ['ArrowDown', 'ArrowDown', 'Enter'], song = ['Enter', 'Enter'];
  const end = await run(shared.firefox, 'appgen', [
    ['sound-selection', { skipCell: [49, 7] }, device],
    ['music-selection', { skipCell: [49, 6] }, song],
    ['marquee-screen', {}, ['x']],
    ['first-page', {}, answers.slice(0, 12)],
    ['second-page', {}, answers.slice(12)],
    ['upload', {}, ['x', 'x']],
  ]);
  assert.strictEqual(end.exitCode, 0);
  const headless = web.headlessRun('appgen', [...device, ...song, 'x', ...answers, 'x', 'x'],
    ['drel1.000', 'drel2.000', 'drel3.000', 'drel4.000']);
  assert.deepStrictEqual(await storedFile(shared.firefox, 'DrEL.APP'), headless.files['DrEL.APP']);
});

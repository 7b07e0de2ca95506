// Both programs in Debian's Firefox ESR (driven through Marionette): a
// whole reqgen and a whole appgen run typed into the page, their screens
// against the PNG previews, their files (as the page keeps them) against
// headless runs'; the screen on phones' sizes, the music when the tab
// shows again, the live region while typing, axe-core on each program's
// states, and the failure messages. Skipped where no Firefox is installed.
'use strict';
const test = require('node:test');
const assert = require('node:assert');
const web = require('./browser.js');
const { Firefox, firefoxPath } = require('./firefox.js');
const checks = require('./checks.js');
const { FAILURES, failureFolder } = require('./failures.js');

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

// This Firefox as the checks every engine shares drive it (checks.js).
const driver = (firefox) => ({
  evaluate: (fn, arg) => firefox.evaluate(fn, arg),
  waitFor: (fn, arg) => firefox.waitFor(fn, arg),
  press: (key) => firefox.typeKeys([key]),
  typeKeys: (keys) => firefox.typeKeys(keys),
  waitForPreview: (name, options) => waitForPreview(firefox, name, options),
  previewDifference: (name) => firefox.evaluate(web.comparePreview, web.previewArguments(name)),
});

async function openProgram(firefox, program, url = shared.server.url) {
  await firefox.goto(`${url}index.html?program=${program}`);
  await firefox.waitFor(() => window.drel.firstFrame !== null || window.drel.ended);
  await firefox.click('#screen');
}

// A phone's viewport: the page in an iframe of the phone's size, at the
// phone's devicePixelRatio (Firefox's own, as about:config sets it).
async function inPhone(firefox, [width, height, ratio], program, check) {
  await firefox.setPref('layout.css.devPixelsPerPx', String(ratio));
  try {
    await firefox.goto(`${shared.server.url}index.html`);
    await firefox.evaluate(({ width, height, program }) => {
      const frame = document.createElement('iframe');
      frame.id = 'phone';
      frame.title = 'phone';
      frame.src = `index.html?program=${program}`;
      frame.style.cssText = `position: absolute; left: 0; top: 0; border: 0; width: ${width}px; height: ${height}px`;
      document.body.append(frame);
    }, { width, height, program });
    await firefox.switchToFrame('#phone');
    await firefox.waitFor(() => window.drel && window.drel.firstFrame !== null);
    await check();
  } finally {
    await firefox.switchToParentFrame();
    await firefox.setPref('layout.css.devPixelsPerPx', null);
  }
}

test('the screen fills a phone upright and sideways in Firefox', { skip }, async () => {
  for (const [short, long, ratio] of checks.PHONES) {
    for (const [width, height] of [[short, long], [long, short]]) {
      await inPhone(shared.firefox, [width, height, ratio], 'reqgen', async () => {
        checks.assertFillsPhone(await shared.firefox.evaluate(checks.screenPlaceInPage), [width, height], `Firefox at ${ratio}`);
      });
    }
  }
});

// (Skipped where this Firefox starts no audio context at all: headless on a
// machine without a sound server, its contexts stay suspended.)
test('the music comes back when the tab is shown again in Firefox', { skip }, async (t) => {
  await shared.firefox.goto(`${shared.server.url}index.html`);
  const runs = await shared.firefox.evaluate(async () => {
    const context = new AudioContext();
    await Promise.race([context.resume(), new Promise((resolve) => setTimeout(resolve, 2000))]);
    const state = context.state;
    await context.close();
    return state === 'running';
  });
  if (!runs) return t.skip('this Firefox runs no audio context here (no sound output it can open)');
  await openProgram(shared.firefox, 'appgen');
  await checks.toTheMusic(driver(shared.firefox));
  await checks.checkMusicComesBack(driver(shared.firefox));
});

test('the live region keeps up with typing and rubbing out in Firefox', { skip }, async () => {
  await openProgram(shared.firefox, 'reqgen');
  for (const [preview, options, keys] of checks.STATES.reqgen.slice(0, 1)) {
    assert.strictEqual(await waitForPreview(shared.firefox, preview, options), 0, preview);
    await shared.firefox.typeKeys(keys);
  }
  assert.strictEqual(await waitForPreview(shared.firefox, 'form'), 0, 'form');
  await checks.checkLiveKeepsUp(driver(shared.firefox));
});

// Each program's states, on the desktop and in a phone's viewport.
test('axe-core finds nothing in each program\'s states in Firefox, desktop and phone', { skip }, async () => {
  const firefox = shared.firefox;
  const source = web.axeSource();
  const check = async (where) => {
    const found = await firefox.evaluate(web.axeFindings, source);
    assert.deepStrictEqual(found, { violations: [], incomplete: [] }, where);
  };
  const walk = async (program, where) => {
    await firefox.click('#screen');
    // (at a phone's ratio the desktop window is too small to click the whole frame: the click's focus)
    await firefox.evaluate(() => document.getElementById('keys').focus());
    for (const [preview, options, keys] of checks.STATES[program]) {
      if (preview) {
        assert.strictEqual(await waitForPreview(firefox, preview, options), 0, `${where}, ${program}, ${preview}`);
        await check(`${where}, ${program}, ${preview}`);
      }
      await firefox.typeKeys(keys);
    }
    await firefox.waitFor(() => window.drel.ended === true);
    await check(`${where}, ${program}, ended`);
  };
  for (const program of Object.keys(checks.STATES)) {
    await firefox.goto(`${shared.server.url}index.html?program=${program}`);
    await walk(program, 'desktop');
    await inPhone(firefox, checks.PHONES[1], program, () => walk(program, 'phone'));
  }
});

// Each failure as a visitor of Firefox meets it; WebAssembly switched off as
// about:config does.
test('the failure messages in Firefox', { skip }, async () => {
  const firefox = shared.firefox;
  for (const failure of FAILURES) {
    const { folder, remove } = failureFolder(failure);
    const server = await web.serve(folder, 0, failure.headers);
    if (failure.noWebAssembly) await firefox.setPref('javascript.options.wasm', false);
    try {
      await firefox.goto(`${server.url}index.html?program=${failure.program}`);
      if (failure.steps) await firefox.click('#screen');
      for (const [preview, options, keys] of failure.steps || []) {
        assert.strictEqual(await waitForPreview(firefox, preview, options), 0, `${failure.what}: ${preview}`);
        await firefox.typeKeys(keys);
      }
      await firefox.waitFor((text) => document.getElementById('status').textContent === text, failure.status, 20000)
        .catch(async () => assert.strictEqual(await firefox.evaluate(() => document.getElementById('status').textContent),
          failure.status, failure.what));
    } finally {
      if (failure.noWebAssembly) await firefox.setPref('javascript.options.wasm', null);
      await server.close();
      remove();
    }
  }
});

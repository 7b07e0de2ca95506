// What the browser tests of every engine check alike: the phones' sizes
// and where the screen must lie on them, each program's states for axe-core,
// and the live region's keeping up with typing. The functions named
// ...InPage run in the page (of any browser); the others judge what they
// found, with literal expectations.
'use strict';
const assert = require('node:assert');
const web = require('./browser.js');

// Phones as [short side, long side, devicePixelRatio] in CSS pixels.
const PHONES = [[320, 568, 2], [390, 844, 3], [430, 932, 3]];

const FORM_KEYS = ['zed', 'Enter', 'Enter', 'Enter', 'Enter', 'Enter', 'Enter', 'Enter', 'Enter',
  'ArrowDown', 'ArrowDown', 'Enter', '20', 'Enter', 'Enter'];
const ANSWERS = ['zed', ...Array(19).fill('Enter')];
// Each program's states: the screen to wait for (a preview, the lines to
// compare, a cell to skip; null for none), then the keys that lead on from it.
const STATES = {
  reqgen: [
    ['title', { endLine: 384 }, ['x']],
    ['form', {}, ['zed']],
    [null, {}, FORM_KEYS.slice(1)],
    ['closing', {}, ['x', 'x']],
  ],
  appgen: [
    ['sound-selection', { skipCell: [49, 7] }, ['ArrowDown', 'ArrowDown', 'Enter']],
    ['music-selection', { skipCell: [49, 6] }, ['Enter', 'Enter']],
    ['marquee-screen', {}, ['x']],
    ['first-page', {}, ANSWERS.slice(0, 12)],
    ['second-page', {}, ANSWERS.slice(12)],
    ['upload', {}, ['x', 'x']],
  ],
};

// Where the screen lies on the page.
function screenPlaceInPage() {
  const box = document.getElementById('screen').getBoundingClientRect();
  const keys = document.querySelector('#pc-keys [data-key="Enter"]').getBoundingClientRect();
  return { width: box.width, height: box.height, top: box.top, bottom: box.bottom, keysOnPage: keys.width > 0,
    page: [document.documentElement.clientWidth, document.documentElement.clientHeight],
    scroll: document.documentElement.scrollWidth, sharp: window.drel.screen.sharp,
    smooth: document.getElementById('screen').classList.contains('smooth') };
}

// Upright the screen fills 90% of the width, sideways 90% of the height,
// smoothed, whole in view, and nothing scrolls sideways.
function assertFillsPhone(seen, [width, height], what) {
  const where = `${width}x${height}, ${what}: ${JSON.stringify(seen)}`;
  if (width < height) assert.ok(seen.width >= 0.9 * width, `90% of the width, ${where}`);
  else assert.ok(seen.height >= 0.9 * height, `90% of the height, ${where}`);
  assert.ok(seen.scroll <= seen.page[0], `no sideways scrolling, ${where}`);
  assert.ok(seen.top >= 0 && seen.bottom <= seen.page[1], `the whole screen in view, ${where}`);
  assert.ok(!seen.sharp && seen.smooth, `smoothed, ${where}`);
}

// Typing "zedson" at 200 ms a key, then rubbing out three letters: the line
// after each key, and how soon it (or a later state) must be spoken.
const TYPING = {
  keys: [...'zedson', 'Backspace', 'Backspace', 'Backspace'],
  lines: ['z', 'ze', 'zed', 'zeds', 'zedso', 'zedson', 'zedso', 'zeds', 'zed'],
  everyMs: 200,
  withinMs: 700,
};

// The live region's changes from now on, with their times, in window.heard.
function listenToLiveRegionInPage() {
  window.heard = [];
  const live = document.getElementById('screen-live');
  new MutationObserver(() => window.heard.push([performance.now(), live.textContent]))
    .observe(live, { childList: true, characterData: true, subtree: true });
}

// The typed line as the screen's text shows it: the field's dots, or the
// spaces rubbing out leaves, after its letters.
const says = (text, line) => new RegExp(`\\[${line}[^a-z]`).test(text);

// Each key's line (or a later one) was spoken within a moment of the key
// (`sent`: the keys' times on the page's clock), and the screen's text ends
// as the screen does.
function assertKeptUp(heard, sent, shown) {
  for (let i = 0; i < TYPING.keys.length; i++) {
    const spoken = heard.find(([at, text]) => at >= sent[i] && TYPING.lines.slice(i).some((line) => says(text, line)));
    assert.ok(spoken && spoken[0] - sent[i] <= TYPING.withinMs,
      `"${TYPING.lines[i]}" spoken ${spoken ? `${Math.round(spoken[0] - sent[i])} ms` : 'never'} after its key: ${JSON.stringify(heard)}`);
  }
  assert.ok(says(shown, 'zed') && !shown.includes('[zeds'), `the screen's text: ${shown}`);
}

// The checks that drive a page, through a driver of either engine:
// { evaluate(fn, arg), waitFor(fn, arg), press(key), typeKeys(keys),
//   waitForPreview(name, options), previewDifference(name) }.

// The live region while "zedson" is typed at 200 ms a key and rubbed out,
// from the empty form on.
async function checkLiveKeepsUp(driver) {
  await driver.evaluate(listenToLiveRegionInPage);
  const sent = [];
  for (const key of TYPING.keys) {
    const at = Date.now();
    sent.push(await driver.evaluate(() => performance.now()));
    await driver.press(key);
    while (Date.now() - at < TYPING.everyMs) await new Promise((resolve) => setTimeout(resolve, 10));
  }
  await driver.waitFor(() => /\[zed[^a-z]/.test(document.getElementById('screen-live').textContent));
  assertKeptUp(await driver.evaluate(() => window.heard), sent,
    await driver.evaluate(() => document.querySelector('#screen-text pre').textContent));
}

// The music heard: the audio context running and the analyser's window of
// its output loud enough, within a while (a song may open quietly).
async function waitForMusic(driver, what) {
  const end = Date.now() + 10000;
  let level = null;
  while (Date.now() < end) {
    level = await driver.evaluate(web.audioLevelInPage);
    if (level && level.state === 'running' && level.rms > 0.005) return level;
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  return assert.fail(`${what}: no music heard (${JSON.stringify(level)})`);
}

// appgen from its first screen to its marquee with the first song playing.
async function toTheMusic(driver) {
  for (const [preview, options, keys] of STATES.appgen.slice(0, 2)) {
    assert.strictEqual(await driver.waitForPreview(preview, options), 0, preview);
    await driver.typeKeys(keys);
  }
  assert.strictEqual(await driver.waitForPreview('marquee-screen'), 0, 'marquee screen');
  await waitForMusic(driver, 'the song chosen');
}

// From the marquee with the music playing: hidden and shown before any key
// since the music began, then again after a key; each time the context runs
// again, its clock moves on and samples are heard, and no key was needed
// (the marquee is still there).
async function checkMusicComesBack(driver) {
  for (const [when, keys] of [['before a key', []], ['after a key', ['x']]]) {
    await driver.typeKeys(keys);
    if (keys.length) assert.strictEqual(await driver.waitForPreview('first-page'), 0, 'first page of questions');
    await driver.evaluate(web.setHiddenInPage, true);
    await driver.waitFor(() => window.drel.audio.context.state === 'suspended');
    const hidden = await driver.evaluate(() => window.drel.audio.context.currentTime);
    await driver.evaluate(web.setHiddenInPage, false);
    await waitForMusic(driver, `shown again ${when}`);
    await driver.waitFor((since) => window.drel.audio.context.currentTime > since + 0.2, hidden);
    if (!keys.length) assert.notStrictEqual(await driver.previewDifference('first-page'), 0, 'still on the marquee');
  }
}

module.exports = { PHONES, STATES, FORM_KEYS, screenPlaceInPage, assertFillsPhone, TYPING, listenToLiveRegionInPage,
  says, assertKeptUp, checkLiveKeepsUp, waitForMusic, toTheMusic, checkMusicComesBack };

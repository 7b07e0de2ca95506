// appgen in a real browser: a whole run with music typed into the page, its
// screens against the PNG previews, the audio graph's output, its file
// against a headless run's; No Sound and a missing song open no audio.
'use strict';
const test = require('node:test');
const assert = require('node:assert');
const fs = require('fs');
const web = require('./browser.js');
const checks = require('./checks.js');

const SONGS = ['drel1.000', 'drel2.000', 'drel3.000', 'drel4.000'];
const SOUND_BLASTER = ['ArrowDown', 'ArrowDown', 'Enter'];
const NO_SOUND = ['ArrowUp', 'Enter'];
const FIRST_SONG = ['Enter', 'Enter'];
// "zed" as the handle, then the other 18 answers empty.
const ANSWERS = ['zed', ...Array(19).fill('Enter')];
// The menus' markers on their first entries, drawn on the images.
const SOUND_MARKER = [49, 7], MUSIC_MARKER = [49, 6];

const shared = web.sharedBrowser(test);

// Counts the AudioContexts a page makes: No Sound must make none.
async function countAudioContexts(context) {
  await context.addInitScript(() => {
    const Original = window.AudioContext;
    window.drelAudioContexts = 0;
    window.AudioContext = class extends Original {
      constructor(...options) { super(...options); window.drelAudioContexts++; }
    };
  });
}

// Guards against the canvas showing another picture than the VGA's, the
// music not reaching the page's audio output, keys typed on the page giving
// another application than the same keys headless, and the file or the exit
// code not reaching the page.
test('a whole application with music typed into the page', async () => {
  const { page, context, errors } = await web.openProgram(shared.browser, shared.server.url, 'appgen');
  assert.strictEqual(await web.waitForPreview(page, 'sound-selection', { skipCell: SOUND_MARKER }), 0, 'sound menu');
  await web.typeKeys(page, SOUND_BLASTER);
  assert.strictEqual(await web.waitForPreview(page, 'music-selection', { skipCell: MUSIC_MARKER }), 0, 'music menu');
  await web.typeKeys(page, FIRST_SONG);
  assert.strictEqual(await web.waitForPreview(page, 'marquee-screen'), 0, 'marquee screen');
  await page.waitForFunction(() => window.drel.audio && window.drel.audio.node);
  await page.waitForTimeout(500);
  const level = await web.audioLevel(page);
  assert.strictEqual(level.state, 'running');
  assert.ok(level.rms > 0.005, `the music is heard: RMS ${level.rms}`);
  await web.typeKeys(page, ['x']);
  assert.strictEqual(await web.waitForPreview(page, 'first-page'), 0, 'first page of questions');
  await web.typeKeys(page, ANSWERS.slice(0, 12));
  assert.strictEqual(await web.waitForPreview(page, 'second-page'), 0, 'second page of questions');
  await web.typeKeys(page, ANSWERS.slice(12));
  assert.strictEqual(await web.waitForPreview(page, 'upload'), 0, 'upload screen');
  await web.typeKeys(page, ['x', 'x']);  // the upload screen, then the credits
  const end = await web.waitForEnd(page);
  assert.strictEqual(end.exitCode, 0);
  assert.match(end.status, /appgen ended with exit code 0\./);
  assert.strictEqual(await web.audioLevel(page), null, 'the audio is closed at the end');
  const keys = [...SOUND_BLASTER, ...FIRST_SONG, 'x', ...ANSWERS, 'x', 'x'];
  const headless = web.headlessRun('appgen', keys, SONGS);
  assert.strictEqual(headless.exitCode, 0);
  assert.deepStrictEqual(await web.download(page, 'DrEL.APP'), headless.files['DrEL.APP']);
  assert.deepStrictEqual(errors, []);
  await context.close();
});

// Guards against a silent choice opening an audio graph anyway: No Sound,
// and a song file missing from the folder (the PC played nothing either).
test('No Sound and a missing song open no audio', async () => {
  const cases = [
    { what: 'No Sound', folder: web.WEB_DIR, device: NO_SOUND },
    { what: 'drel1.000 missing', folder: web.webFolderWithout(['drel1.000']), device: SOUND_BLASTER },
  ];
  for (const c of cases) {
    const served = await web.serve(c.folder);
    try {
      const context = await shared.browser.newContext({ acceptDownloads: true });
      await countAudioContexts(context);
      const page = await context.newPage();
      await page.goto(`${served.url}index.html?program=appgen`);
      await page.click('#screen');
      await web.waitForPreview(page, 'sound-selection', { skipCell: SOUND_MARKER });
      await web.typeKeys(page, c.device);
      await web.waitForPreview(page, 'music-selection', { skipCell: MUSIC_MARKER });
      await web.typeKeys(page, FIRST_SONG);
      assert.strictEqual(await web.waitForPreview(page, 'marquee-screen'), 0, c.what);
      await page.waitForTimeout(500);
      assert.strictEqual(await page.evaluate(() => window.drelAudioContexts), 0, c.what);
      await web.typeKeys(page, ['x', ...ANSWERS, 'x', 'x']);
      const end = await web.waitForEnd(page);
      assert.strictEqual(end.exitCode, 0, c.what);
      await context.close();
    } finally {
      await served.close();
      if (c.folder !== web.WEB_DIR) fs.rmSync(c.folder, { recursive: true, force: true });
    }
  }
});

// Guards against the music staying silent when the tab shows again: hidden
// and shown before any key since the music began (the browser let it play
// after the key that chose the song), and again after a key.
test('the music comes back when the tab is shown again, before and after a key', async () => {
  const { page, context } = await web.openProgram(shared.browser, shared.server.url, 'appgen');
  await checks.toTheMusic(web.driverOf(page));
  await checks.checkMusicComesBack(web.driverOf(page));
  await context.close();
});

// Guards against no music where the browser gives no audio worklet (a page
// served over plain http from another host than localhost): the page's
// own audio path plays it.
test('the music on a page that is not a secure context', async () => {
  const browser = await web.launch(['--host-resolver-rules=MAP drel.test 127.0.0.1']);
  try {
    const page = await browser.newPage();
    await page.goto(`${shared.server.url.replace('127.0.0.1', 'drel.test')}index.html?program=appgen`);
    assert.strictEqual(await page.evaluate(() => window.isSecureContext), false);
    await page.click('#screen');
    await checks.toTheMusic(web.driverOf(page));
    assert.strictEqual(await page.evaluate(() => window.drel.audio.node instanceof ScriptProcessorNode), true);
  } finally {
    await browser.close();
  }
});

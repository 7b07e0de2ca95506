// reqgen in a real browser: a whole run typed into the page, its screens
// against the PNG previews, its file against a headless run's, the ways it ends.
'use strict';
const test = require('node:test');
const assert = require('node:assert');
const fs = require('fs');
const web = require('./browser.js');

// Any key for the marquee, "zed", seven empty answers, the art type two
// down, "20", an empty answer; the closing and the credits keys come later.
const FORM_KEYS = ['zed', 'Enter', 'Enter', 'Enter', 'Enter', 'Enter', 'Enter', 'Enter', 'Enter',
  'ArrowDown', 'ArrowDown', 'Enter', '20', 'Enter', 'Enter'];
const MARQUEE_LINES = [384, 400];  // the title's bottom row, where the marquee runs

const shared = web.sharedBrowser(test);

// Guards against the canvas showing another picture than the VGA's (font,
// palette, fades), keys typed on the page giving another request than the
// same keys headless, and the file or the exit code not reaching the page.
test('a whole request typed into the page', async () => {
  const { page, context, errors } = await web.openProgram(shared.browser, shared.server.url, 'reqgen');
  assert.strictEqual(await web.waitForPreview(page, 'title', { endLine: MARQUEE_LINES[0] }), 0, 'title above the marquee');
  await web.typeKeys(page, ['x']);
  assert.strictEqual(await web.waitForPreview(page, 'form'), 0, 'the empty form in the broadway font');
  await web.typeKeys(page, FORM_KEYS);
  assert.strictEqual(await web.waitForPreview(page, 'closing'), 0, 'closing screen');
  await web.typeKeys(page, ['x', 'x']);  // the closing screen, then the credit lines
  const end = await web.waitForEnd(page);
  assert.strictEqual(end.exitCode, 0);
  assert.match(end.status, /reqgen ended with exit code 0\./);
  const headless = web.headlessRun('reqgen', ['x', ...FORM_KEYS, 'x', 'x'], ['broadway.fnt']);
  assert.strictEqual(headless.exitCode, 0);
  assert.deepStrictEqual(await web.download(page, 'drel.req'), headless.files['drel.req']);
  assert.deepStrictEqual(errors, []);

  // Guards against a reload losing what was typed: the file stays in the browser's storage.
  await page.reload();
  assert.deepStrictEqual(await web.download(page, 'drel.req'), headless.files['drel.req']);
  await context.close();
});

// Guards against Ctrl-C not being Ctrl-Break on the page, or its report and
// exit code differing from the PC's.
test('Ctrl-C ends reqgen with ^C and exit code 255', async () => {
  const { page, context } = await web.openProgram(shared.browser, shared.server.url, 'reqgen');
  await web.waitForPreview(page, 'title', { endLine: MARQUEE_LINES[0] });
  await web.typeKeys(page, ['x', 'ab', 'Control+c']);
  const end = await web.waitForEnd(page);
  const headless = web.headlessRun('reqgen', ['x', 'ab', 'Control+c'], ['broadway.fnt']);
  assert.strictEqual(end.exitCode, headless.exitCode);
  assert.strictEqual(end.shown, headless.stdout.replace(/\r\n/g, '\n'));
  assert.match(end.status, /exit code 255/);
  assert.ok(await page.locator('#start-again').isVisible());
  await context.close();
});

// Guards against a data file missing from the folder giving a blank page
// instead of the PC's run-time error (the page's words for it: messages_test.js).
test('a missing broadway.fnt is the run-time error a PC prints', async () => {
  const folder = web.webFolderWithout(['broadway.fnt']);
  const bare = await web.serve(folder);
  try {
    const { page, context } = await web.openProgram(shared.browser, bare.url, 'reqgen');
    const end = await web.waitForEnd(page);
    const headless = web.headlessRun('reqgen', [], []);
    assert.strictEqual(end.exitCode, 2);
    assert.strictEqual(end.exitCode, headless.exitCode);
    assert.match(end.shown, /^Runtime error 002 at [0-9A-F]{4}:[0-9A-F]{4}\.\n$/);
    assert.strictEqual(end.shown, headless.stdout.replace(/\r\n/g, '\n'));
    await context.close();
  } finally {
    await bare.close();
    fs.rmSync(folder, { recursive: true, force: true });
  }
});

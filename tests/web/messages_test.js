// The page's words when something goes wrong, in Chromium: each failure of
// failures.js met as a visitor meets it (a real Content-Security-Policy
// header, a browser whose JavaScript runs without WebAssembly, files taken
// from the folder), the status line compared word for word. The messages go
// to build/web-shots/messages.txt.
'use strict';
const test = require('node:test');
const assert = require('node:assert');
const fs = require('fs');
const path = require('path');
const web = require('./browser.js');
const { FAILURES, failureFolder } = require('./failures.js');

const shared = web.sharedBrowser(test);
const seen = [];
test.after(() => {
  fs.mkdirSync(path.join(web.BUILD, 'web-shots'), { recursive: true });
  fs.writeFileSync(path.join(web.BUILD, 'web-shots', 'messages.txt'), seen.join('\n\n') + '\n');
});

// Guards against a failure shown as the browser's raw error, as nothing, or
// in words that do not say what is wrong and what to do.
for (const failure of FAILURES) {
  test(`the message for ${failure.what}`, async () => {
    // WebAssembly switched off: V8 without its compilers exposes none.
    const browser = failure.noWebAssembly ? await web.launch(['--js-flags=--jitless']) : shared.browser;
    const { folder, remove } = failureFolder(failure);
    const server = await web.serve(folder, 0, failure.headers);
    try {
      const context = await browser.newContext();
      const page = await context.newPage();
      await page.goto(`${server.url}index.html?program=${failure.program}`);
      if (failure.steps) await page.click('#screen');
      for (const [preview, compare, keys] of failure.steps || []) {
        assert.strictEqual(await web.waitForPreview(page, preview, compare), 0, preview);
        await web.typeKeys(page, keys);
      }
      const status = () => page.textContent('#status');
      await page.waitForFunction((text) => document.getElementById('status').textContent === text, failure.status,
        { timeout: 20000 }).catch(async () => assert.strictEqual(await status(), failure.status));
      assert.strictEqual(await page.evaluate(() => document.getElementById('status').classList.contains('failure')), true,
        'shown as a failure');
      seen.push(`${failure.what}:\n  ${await status()}`);
      await context.close();
    } finally {
      await server.close();
      remove();
      if (browser !== shared.browser) await browser.close();
    }
  });
}

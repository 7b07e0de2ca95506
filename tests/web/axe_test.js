// The page as axe-core (npm) checks it, in Chromium, on a desktop and on a
// phone: every state each program passes through, from its first screen to
// its end, and the page before a program is chosen; and what axe leaves to
// the eye: the controls' edges against the page and a focus ring one can
// see. Findings go to build/web-shots/axe.txt.
'use strict';
const test = require('node:test');
const assert = require('node:assert');
const fs = require('fs');
const path = require('path');
const web = require('./browser.js');

const VIEWS = {
  desktop: { viewport: { width: 1280, height: 800 } },
  phone: { viewport: { width: 390, height: 844 }, deviceScaleFactor: 3, isMobile: true, hasTouch: true },
};
const { STATES } = require('./checks.js');

const shared = web.sharedBrowser(test);
const findings = [];
test.after(() => {
  fs.mkdirSync(path.join(web.BUILD, 'web-shots'), { recursive: true });
  fs.writeFileSync(path.join(web.BUILD, 'web-shots', 'axe.txt'), findings.join('\n') + '\n');
});

async function check(page, where) {
  const found = await page.evaluate(web.axeFindings, web.axeSource());
  findings.push(`${where}: ${found.violations.length} violations, ${found.incomplete.length} to review` +
    [...found.violations, ...found.incomplete].map((line) => `\n  ${line}`).join(''));
  assert.deepStrictEqual(found, { violations: [], incomplete: [] }, where);
}

// Guards against a state of either program, or a phone's layout, breaking
// an accessibility rule: landmarks, names, contrast, a live region...
for (const [view, options] of Object.entries(VIEWS)) {
  test(`axe-core finds nothing on the page without a program, ${view}`, async () => {
    const context = await shared.browser.newContext(options);
    const page = await context.newPage();
    await page.goto(`${shared.server.url}index.html`);
    await page.waitForFunction(() => /Choose a program/.test(document.getElementById('status').textContent));
    await check(page, `${view}, no program chosen`);
    await context.close();
  });
  for (const [program, states] of Object.entries(STATES)) {
    test(`axe-core finds nothing in each of ${program}'s states, ${view}`, async () => {
      const context = await shared.browser.newContext(options);
      const page = await context.newPage();
      await page.goto(`${shared.server.url}index.html?program=${program}`);
      await page.click('#screen');
      for (const [preview, compare, keys] of states) {
        if (preview) {
          assert.strictEqual(await web.waitForPreview(page, preview, compare), 0, preview);
          await check(page, `${view}, ${program}, ${preview}`);
        }
        await web.typeKeys(page, keys);
      }
      await web.waitForEnd(page);
      await check(page, `${view}, ${program}, ended`);
      await context.close();
    });
  }
}

// Guards against what axe does not measure: a control's edge too faint to
// find (3:1 against the page asked of control boundaries), and a focus ring
// too thin or too faint to see, on the screen and on the buttons.
test('control edges and focus rings stand out from the page', async () => {
  const context = await shared.browser.newContext(VIEWS.phone);
  const page = await context.newPage();
  await page.goto(`${shared.server.url}index.html?program=reqgen`);
  await page.waitForFunction(() => window.drel.firstFrame !== null);
  const edges = await page.evaluate(() => [...document.querySelectorAll('button, select')].map((control) => {
    const style = getComputedStyle(control);
    return { control: control.textContent.trim().slice(0, 12), border: style.borderTopColor, width: style.borderTopWidth,
      page: getComputedStyle(document.body).backgroundColor };
  }));
  assert.ok(edges.length >= 9, 'the buttons and the Scale choice');
  for (const edge of edges) {
    assert.ok(parseFloat(edge.width) >= 1, `${edge.control}: an edge`);
    const ratio = web.contrast(edge.border, edge.page);
    assert.ok(ratio >= 3, `${edge.control}: its edge ${edge.border} at ${ratio.toFixed(2)}:1`);
  }
  const ring = async (selector, focus) => {
    await page.focus(focus);  // as the keyboard focuses it: no click on the page before
    return page.evaluate((chosen) => {
      const style = getComputedStyle(document.querySelector(chosen));
      return { width: parseFloat(style.outlineWidth), style: style.outlineStyle, colour: style.outlineColor,
        page: getComputedStyle(document.body).backgroundColor };
    }, selector);
  };
  for (const [selector, focus] of [['#screen', '#keys'], ['#pc-keys button', '#pc-keys button'], ['#scale', '#scale']]) {
    const seen = await ring(selector, focus);
    assert.ok(seen.style !== 'none' && seen.width >= 2, `${selector}: a ring of ${seen.width} px, ${seen.style}`);
    const ratio = web.contrast(seen.colour, seen.page);
    assert.ok(ratio >= 3, `${selector}: its ring ${seen.colour} at ${ratio.toFixed(2)}:1`);
  }
  await context.close();
});

// The page's pace and cost while the programs run: frames presented a
// second (as the program's thread counts its putImageData calls), the main thread's
// CPU (CDP Performance.getMetrics TaskDuration) at the marquee and in a
// fade, with and without music; when appgen fetches its songs; and what a
// hidden tab costs (told it is hidden as a browser tells it: web.setHidden);
// and the music's gaps, through the worklet and through the fallback, with
// the page's thread idle and busy.
// Given a second folder (an older build/web), both are measured in the same
// run and printed side by side.
//
// Run: cmake --build build --target web-pace  (or node bench/web/web_pace.js [OLD_WEB_DIR])
'use strict';
const path = require('path');
const web = require('../../tests/web/browser.js');

const WINDOW_S = 5;
const FADE_S = 3;
const SETTLE_MS = 5000;

// A page that counts the song requests (and an older page its frames), from its start.
async function countingPage(browser) {
  const context = await browser.newContext();
  await context.addInitScript(() => {  // an older page draws on this thread
    window.benchFrames = 0;
    window.benchTimes = [];
    const put = CanvasRenderingContext2D.prototype.putImageData;
    CanvasRenderingContext2D.prototype.putImageData = function (...args) {
      window.benchFrames++;
      window.benchTimes.push(performance.now());
      return put.apply(this, args);
    };
  });
  const page = await context.newPage();
  const songs = [];
  page.on('request', (request) => {
    if (/drel\d\.000$/.test(request.url())) songs.push(path.basename(request.url()));
  });
  const cdp = await context.newCDPSession(page);
  await cdp.send('Performance.enable');
  return { context, page, cdp, songs };
}

// The frames drawn so far and their times: the page's own count
// (window.drel.frames, frameTimes), or an older page's putImageData calls.
const FRAMES = `({ frames: window.drel.frameTimes ? window.drel.frames : window.benchFrames,
  times: window.drel.frameTimes || window.benchTimes, now: performance.now() })`;

async function mainThreadSeconds(cdp) {
  const { metrics } = await cdp.send('Performance.getMetrics');
  return metrics.find((metric) => metric.name === 'TaskDuration').value;
}

// Frames a second and the main thread's share of a core over a window;
// and frames a second while the picture moves: where nothing on the screen
// changes (appgen's marquee scrolling its run of spaces over blank cells)
// no frame is drawn, so stretches of more than 100 ms without one are left
// out of that count's time.
const STILL_MS = 100;
async function measure(page, cdp, seconds) {
  const { frames: frames0, now: start } = await page.evaluate(FRAMES);
  const task0 = await mainThreadSeconds(cdp), wall0 = process.hrtime.bigint();
  await new Promise((resolve) => setTimeout(resolve, seconds * 1000));
  const task1 = await mainThreadSeconds(cdp);
  await new Promise((resolve) => setTimeout(resolve, 300));  // the page's last news of the frames
  const { frames: frames1, times, now: end } = await page.evaluate(FRAMES);
  const wall = Number(process.hrtime.bigint() - wall0) / 1e9;
  const shown = times.filter((t) => t >= start && t <= end);
  let still = 0;
  for (let i = 1; i < shown.length; i++) if (shown[i] - shown[i - 1] > STILL_MS) still += shown[i] - shown[i - 1];
  const movingMs = shown.length > 1 ? shown[shown.length - 1] - shown[0] - still : 0;
  const moving = movingMs > 0 ? (shown.length - 1) / (movingMs / 1000) : null;
  return { fps: (frames1 - frames0) / wall, moving, cpu: (task1 - task0) / wall };
}

async function press(page, keys) {
  for (const key of keys) await page.keyboard.press(key);
}

// One build's figures: a map of figure name -> text.
async function figures(browser, url) {
  const out = new Map();
  const put = (name, value) => out.set(name, value);
  const both = (name, m) => {
    put(`${name}: frames/s`, m.fps.toFixed(1));
    put(`${name}: frames/s while the picture moves`, m.moving === null ? '-' : m.moving.toFixed(1));
    put(`${name}: main-thread CPU`, `${(m.cpu * 100).toFixed(2)}%`);
  };
  {
    const { context, page, cdp } = await countingPage(browser);
    await page.goto(`${url}index.html?program=reqgen`);
    await page.click('#screen');
    await page.waitForTimeout(SETTLE_MS);
    both('reqgen marquee', await measure(page, cdp, WINDOW_S));
    await press(page, ['x']);
    both('reqgen fades (title out, form in)', await measure(page, cdp, FADE_S));
    await page.waitForTimeout(SETTLE_MS);
    both('reqgen key wait on the form', await measure(page, cdp, WINDOW_S));
    await context.close();
  }
  for (const [what, device] of [['no sound', ['ArrowUp', 'Enter']], ['music', ['ArrowDown', 'ArrowDown', 'Enter']]]) {
    const { context, page, cdp, songs } = await countingPage(browser);
    await page.goto(`${url}index.html?program=appgen`);
    await page.waitForFunction(() => window.drel.firstFrame !== null);
    put(`appgen (${what}) songs fetched by the first frame`, songs.length ? songs.join(' ') : 'none');
    await page.click('#screen');
    await page.waitForTimeout(SETTLE_MS);
    await press(page, device);
    await page.waitForTimeout(1000);
    put(`appgen (${what}) songs fetched at the music menu`, songs.length ? songs.join(' ') : 'none');
    await press(page, ['Enter', 'Enter']);  // the first song, played once
    await page.waitForTimeout(SETTLE_MS);
    put(`appgen (${what}) songs fetched at the marquee`, songs.length ? songs.join(' ') : 'none');
    both(`appgen marquee, ${what}`, await measure(page, cdp, WINDOW_S));
    await press(page, ['x']);
    both(`appgen fades (marquee out, questions in), ${what}`, await measure(page, cdp, FADE_S));
    if (what === 'music') {
      await page.waitForTimeout(SETTLE_MS);
      await web.setHidden(page, true);
      await page.waitForTimeout(1500);
      put('hidden tab (appgen, music): visibilityState', await page.evaluate(() => document.visibilityState));
      both('hidden tab (appgen, music)', await measure(page, cdp, WINDOW_S));
      put('hidden tab (appgen, music): audio', await page.evaluate(() => (window.drel.audio ? window.drel.audio.context.state : 'none')));
      await web.setHidden(page, false);
      await page.waitForTimeout(1500);
      put('shown again: visibilityState', await page.evaluate(() => document.visibilityState));
      both('shown again (appgen, music, questions)', await measure(page, cdp, WINDOW_S));
    }
    await context.close();
  }
  return out;
}

// The music's gaps: 10-ms windows of the audio output that are all silence,
// counted on the audio thread by a worklet of the benchmark's own after the
// page's analyser, over 500 windows with the music playing: through the
// page's worklet, and through its fallback for pages without worklets (the
// page is shown a context without one), with the page's thread idle and busy
// 300 ms in every 400.
const GAP_WINDOWS = 500;
const GAP_COUNTER = `registerProcessor('bench-gaps', class extends AudioWorkletProcessor {
  constructor() { super(); this.windows = 0; this.silent = 0; this.fill = 0; this.loud = false; this.counting = false;
    this.port.onmessage = (e) => { this.counting = e.data; if (e.data) this.windows = this.silent = this.fill = 0; }; }
  process(inputs) {
    const input = inputs[0][0];
    if (!this.counting || !input) return true;
    const size = Math.round(sampleRate / 100);
    for (let i = 0; i < input.length; i++) {
      if (input[i] !== 0) this.loud = true;
      if (++this.fill === size) {
        this.windows++;
        if (!this.loud) this.silent++;
        this.fill = 0; this.loud = false;
        if (this.windows === ${GAP_WINDOWS}) { this.port.postMessage(this.silent); this.counting = false; }
      }
    }
    return true;
  }
});`;

async function musicGaps(browser, url, fallback, busy) {
  const context = await browser.newContext();
  await context.addInitScript((hide) => {
    const worklet = Object.getOwnPropertyDescriptor(BaseAudioContext.prototype, 'audioWorklet');
    window.benchWorklet = (audioContext) => worklet.get.call(audioContext);
    if (hide) Object.defineProperty(BaseAudioContext.prototype, 'audioWorklet', { configurable: true, get: () => undefined });
  }, fallback);
  const page = await context.newPage();
  await page.goto(`${url}index.html?program=appgen`);
  await page.click('#screen');
  await page.waitForTimeout(SETTLE_MS);
  await press(page, ['ArrowDown', 'ArrowDown', 'Enter', 'Enter', 'Enter']);
  await page.waitForFunction(() => window.drel.audio && window.drel.audio.node && window.drel.audio.context.state === 'running',
    null, { timeout: 20000 });
  await page.waitForTimeout(2000);  // the song under way
  const silent = await page.evaluate(async ({ counter, busy }) => {
    const { context, analyser } = window.drel.audio;
    await window.benchWorklet(context).addModule(URL.createObjectURL(new Blob([counter], { type: 'text/javascript' })));
    const node = new AudioWorkletNode(context, 'bench-gaps');
    const mute = context.createGain();
    mute.gain.value = 0;
    analyser.connect(node).connect(mute).connect(context.destination);
    let working = busy;
    const work = () => {
      if (!working) return;
      const end = performance.now() + 300;
      while (performance.now() < end);
      setTimeout(work, 100);
    };
    work();
    const counted = new Promise((resolve) => { node.port.onmessage = (event) => resolve(event.data); });
    node.port.postMessage(true);
    const result = await counted;
    working = false;
    return result;
  }, { counter: GAP_COUNTER, busy });
  await context.close();
  return `${silent} of ${GAP_WINDOWS}`;
}

async function gapFigures(browser, url, out) {
  for (const [path, fallback] of [['worklet', false], ['fallback without a worklet', true]])
    for (const [thread, busy] of [['idle', false], ['busy 300 ms in 400', true]])
      out.set(`music, ${path}, page's thread ${thread}: silent 10-ms windows`, await musicGaps(browser, url, fallback, busy));
}

async function main() {
  const folders = [['this build', web.WEB_DIR]];
  if (process.argv[2]) folders.unshift([path.basename(process.argv[2]), path.resolve(process.argv[2])]);
  const browser = await web.launch();
  const results = [];
  try {
    for (const [, folder] of folders) {
      const server = await web.serve(folder);
      try {
        const out = await figures(browser, server.url);
        await gapFigures(browser, server.url, out);
        results.push(out);
      } finally {
        await server.close();
      }
    }
  } finally {
    await browser.close();
  }
  console.log(`Chromium headless, pages on the loopback (${WINDOW_S} s windows, fades ${FADE_S} s from the key)`);
  const width = Math.max(...[...results[results.length - 1].keys()].map((k) => k.length));
  console.log(`${''.padEnd(width)}  ${folders.map(([name]) => name.padStart(22)).join('  ')}`);
  for (const name of results[results.length - 1].keys())
    console.log(`${name.padEnd(width)}  ${results.map((r) => String(r.get(name) ?? '-').padStart(22)).join('  ')}`);
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});

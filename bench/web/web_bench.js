// The web build's figures beside js-dos's: page load to first frame, the
// download sizes (raw and gzip), and Chromium's CPU while the programs run
// the marquee, a fade and a key wait; the anchor is js-dos (a PC emulator,
// from npm) running KEY.COM, nine bytes of our own that wait for a key.
//
// CPU: the page's main thread from Chromium's own counter (CDP
// Performance.getMetrics TaskDuration), and every process of the browser
// from /proc/PID/stat (utime + stime), both over the same wall-clock window.
//
// Run: cmake --build build --target web-bench  (or node bench/web/web_bench.js)
'use strict';
const fs = require('fs');
const os = require('os');
const path = require('path');
const zlib = require('zlib');
const web = require('../../tests/web/browser.js');

const JSDOS_DIST = path.join(__dirname, 'node_modules', 'js-dos', 'dist');
const JSDOS_FILES = ['js-dos.js', 'wdosbox.js', 'wdosbox.wasm.js'];
// mov ah,0 / int 16h (wait for a key) / mov ax,4C00h / int 21h (exit)
const KEY_COM = [0xB4, 0x00, 0xCD, 0x16, 0xB8, 0x00, 0x4C, 0xCD, 0x21];
const LOADS = 5;
const WINDOW_S = 5;
const FADE_S = 3;  // of the title's fade out and the form's fade in (3.5 s) after the key
const SETTLE_MS = 5000;  // a screen's fades over before a window starts
const CLOCK_TICKS = 100;  // USER_HZ of /proc/PID/stat

const PAGE_FILES = ['index.html', 'drel.css', 'drel.js', 'drel-worker.js', 'audio-worklet.js'];
const PROGRAM_FILES = {
  reqgen: ['reqgen.wasm', 'reqgen.js', ...PAGE_FILES, 'broadway.fnt'],
  appgen: ['appgen.wasm', 'appgen.js', ...PAGE_FILES],  // a song comes when it is chosen
};

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const kib = (bytes) => `${(bytes / 1024).toFixed(1)} KiB`;

function sizes(folder, names) {
  return names.map((name) => {
    const bytes = fs.readFileSync(path.join(folder, name));
    return { name, raw: bytes.length, gzip: zlib.gzipSync(bytes, { level: 9 }).length };
  });
}

function printSizes(title, rows) {
  console.log(`\n${title}`);
  for (const row of rows) console.log(`  ${row.name.padEnd(18)} ${kib(row.raw).padStart(12)} raw ${kib(row.gzip).padStart(12)} gzip`);
  const raw = rows.reduce((sum, row) => sum + row.raw, 0), gzip = rows.reduce((sum, row) => sum + row.gzip, 0);
  console.log(`  ${'all'.padEnd(18)} ${kib(raw).padStart(12)} raw ${kib(gzip).padStart(12)} gzip`);
}

// The browser's processes: every descendant of this process (playwright
// starts chromium as its child).
function browserProcesses() {
  const root = process.pid;
  const parents = new Map();
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${entry}/stat`, 'utf8');
      parents.set(Number(entry), Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]));
    } catch (e) { /* ended meanwhile */ }
  }
  const tree = new Set([root]);
  for (let grew = true; grew;) {
    grew = false;
    for (const [pid, parent] of parents) if (tree.has(parent) && !tree.has(pid)) { tree.add(pid); grew = true; }
  }
  tree.delete(root);
  return [...tree];
}

function processSeconds(pids) {
  let ticks = 0;
  for (const pid of pids) {
    try {
      const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      ticks += Number(fields[11]) + Number(fields[12]);
    } catch (e) { /* ended meanwhile */ }
  }
  return ticks / CLOCK_TICKS;
}

async function mainThreadSeconds(cdp) {
  const { metrics } = await cdp.send('Performance.getMetrics');
  return metrics.find((metric) => metric.name === 'TaskDuration').value;
}

// CPU shares (of one core) over a window: the page's main thread and the whole browser.
async function cpuShare(cdp, seconds) {
  const pids = browserProcesses();
  const task0 = await mainThreadSeconds(cdp), process0 = processSeconds(pids), wall0 = process.hrtime.bigint();
  await new Promise((resolve) => setTimeout(resolve, seconds * 1000));
  const task1 = await mainThreadSeconds(cdp), process1 = processSeconds(pids);
  const wall = Number(process.hrtime.bigint() - wall0) / 1e9;
  return { main: (task1 - task0) / wall, all: (process1 - process0) / wall, seconds: wall };
}

const percent = (share) => `${(share * 100).toFixed(2)}%`;
function printCpu(what, share) {
  console.log(`  ${what.padEnd(44)} main thread ${percent(share.main).padStart(7)}   all processes ${percent(share.all).padStart(7)}   (${share.seconds.toFixed(1)} s)`);
}

async function newPage(browser) {
  const page = await browser.newPage();
  const cdp = await page.context().newCDPSession(page);
  await cdp.send('Performance.enable');
  return { page, cdp };
}

async function firstFrames(browser, url, program) {
  const times = [];
  for (let i = 0; i < LOADS; i++) {
    const page = await browser.newPage();
    await page.goto(`${url}index.html?program=${program}`);
    await page.waitForFunction(() => window.drel.firstFrame !== null);
    times.push(await page.evaluate(() => window.drel.firstFrame));
    await page.close();
  }
  return times;
}

async function ourFigures(browser, url) {
  for (const program of ['reqgen', 'appgen']) {
    const times = await firstFrames(browser, url, program);
    console.log(`  ${program} page load to first frame: median ${median(times).toFixed(1)} ms (${times.map((t) => t.toFixed(0)).join(', ')} ms)`);
  }
  console.log('\nCPU of one core, reqgen:');
  {
    const { page, cdp } = await newPage(browser);
    await page.goto(`${url}index.html?program=reqgen`);
    await page.click('#screen');
    await page.waitForTimeout(SETTLE_MS);  // the title's fade in
    printCpu('marquee on the title', await cpuShare(cdp, WINDOW_S));
    await page.keyboard.press('x');
    printCpu(`fades, title out and form in (${FADE_S} s from the key)`, await cpuShare(cdp, FADE_S));
    await page.waitForTimeout(SETTLE_MS);
    printCpu('waiting for a key on the form (cursor blinking)', await cpuShare(cdp, WINDOW_S));
    await page.close();
  }
  console.log('CPU of one core, appgen:');
  {
    const { page, cdp } = await newPage(browser);
    await page.goto(`${url}index.html?program=appgen`);
    await page.click('#screen');
    await page.waitForTimeout(SETTLE_MS);  // the sound menu's fade in
    printCpu('waiting for a key on the sound menu', await cpuShare(cdp, WINDOW_S));
    for (const key of ['ArrowDown', 'ArrowDown', 'Enter', 'Enter', 'Enter']) await page.keyboard.press(key);
    await page.waitForTimeout(SETTLE_MS);
    printCpu('marquee with the music (Sound Blaster)', await cpuShare(cdp, WINDOW_S));
    await page.close();
  }
  console.log('CPU of one core, the page without a program:');
  {
    const { page, cdp } = await newPage(browser);
    await page.goto(`${url}index.html`);
    await page.waitForTimeout(1000);
    printCpu('nothing running', await cpuShare(cdp, WINDOW_S));
    await page.close();
  }
}

async function jsdosFigures(browser) {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'drel-jsdos-'));
  for (const name of JSDOS_FILES) fs.copyFileSync(path.join(JSDOS_DIST, name), path.join(folder, name));
  fs.writeFileSync(path.join(folder, 'index.html'), `<!DOCTYPE html>
<html><head><meta charset="utf-8"><link rel="icon" href="data:,"><script src="js-dos.js"></script></head>
<body><canvas id="jsdos" width="640" height="400"></canvas><script>
window.bench = { running: null };
Dos(document.getElementById('jsdos'), { wdosboxUrl: 'wdosbox.js' }).ready((fs, main) => {
  fs.createFile('KEY.COM', new Uint8Array([${KEY_COM.join(', ')}]));
  main(['-c', 'KEY.COM']).then(() => { window.bench.running = performance.now(); });
});
</script></body></html>`);
  const server = await web.serve(folder);
  const times = [];
  for (let i = 0; i < LOADS; i++) {
    const page = await browser.newPage();
    await page.goto(`${server.url}index.html`);
    await page.waitForFunction(() => window.bench.running !== null, null, { timeout: 60000 });
    times.push(await page.evaluate(() => window.bench.running));
    await page.close();
  }
  console.log(`  js-dos page load to DOSBox running KEY.COM: median ${median(times).toFixed(1)} ms (${times.map((t) => t.toFixed(0)).join(', ')} ms)`);
  const { page, cdp } = await newPage(browser);
  await page.goto(`${server.url}index.html`);
  await page.waitForFunction(() => window.bench.running !== null, null, { timeout: 60000 });
  await page.waitForTimeout(3000);
  console.log('CPU of one core, js-dos:');
  printCpu('KEY.COM waiting for a key', await cpuShare(cdp, WINDOW_S));
  await page.close();
  await server.close();
  fs.rmSync(folder, { recursive: true, force: true });
  return sizes(JSDOS_DIST, JSDOS_FILES);
}

async function main() {
  for (const program of ['reqgen', 'appgen']) printSizes(`${program}: files of build/web/ it loads`, sizes(web.WEB_DIR, PROGRAM_FILES[program]));
  printSizes('js-dos 6.22.60: files it loads (KEY.COM is 9 bytes)', sizes(JSDOS_DIST, JSDOS_FILES));
  console.log(`\nChromium headless, pages on the loopback; first frames over ${LOADS} loads`);
  const browser = await web.launch();
  const server = await web.serve(web.WEB_DIR);
  try {
    await ourFigures(browser, server.url);
    await jsdosFigures(browser);
  } finally {
    await server.close();
    await browser.close();
  }
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});

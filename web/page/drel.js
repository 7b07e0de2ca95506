// The page around the two programs: starts one in a thread of its own
// (drel-worker.js, which runs reqgen.js/.wasm or appgen.js/.wasm and draws
// into the canvas handed to it), and gives it what a PC gave it beside the
// screen: the keyboard (keys typed, pasted or tapped), the speaker (beep)
// and the sound card (an audio graph that asks the program's thread for
// samples). The file the program writes is kept in IndexedDB and offered as
// a download; the screen's text is offered to assistive technology; at the
// end the program's report and exit code show under the screen.
//
// While the tab is hidden the program stands still: its clock stops, its
// timer is not set, the music's audio context is suspended and no frame is
// drawn; when the tab shows again everything goes on where it was.
'use strict';

const PROGRAMS = {
  // Files fetched with the program, before it starts; the songs come when chosen.
  // (a Worker and OffscreenCanvas are needed: every browser of these years has them)
  reqgen: { data: ['broadway.fnt'], output: 'drel.req' },
  appgen: { data: [], output: 'DrEL.APP' },
};
const WIDTH = 720, HEIGHT = 400, TALL = 540;  // TALL: the 4:3 picture's height
const MODIFIER_KEYS = new Set(['Shift', 'Control', 'Alt', 'Meta', 'AltGraph', 'CapsLock', 'NumLock', 'ScrollLock', 'OS',
  'Hyper', 'Super', 'Fn', 'FnLock', 'Symbol', 'SymbolLock']);
// Named keys the programs read (the line editor's and the menus'), taken without Alt.
const PROGRAM_KEYS = new Set(['Enter', 'Backspace', 'Escape', 'ArrowUp', 'ArrowDown', 'ArrowLeft', 'ArrowRight',
  'Home', 'End', 'PageUp', 'PageDown', 'Insert', 'Delete']);
// Ctrl letters the programs read: the line editor's (A, D, F, H, M, S) and Ctrl-C.
const CONTROL_LETTERS = new Set(['a', 'c', 'd', 'f', 'h', 'm', 's']);
const SHIFT = 1, CTRL = 2, ALT = 4;
const AUDIO_QUEUE_SECONDS = 0.12;

const canvas = document.getElementById('screen');
const screenBox = document.getElementById('screen-box');
const keysField = document.getElementById('keys');
const pcKeys = document.getElementById('pc-keys');
const statusLine = document.getElementById('status');
const reportText = document.getElementById('report');
const filesBox = document.getElementById('files');
const screenText = document.querySelector('#screen-text pre');
const screenLive = document.getElementById('screen-live');

// What the tests and the benchmarks read: times in ms since navigation.
const drel = window.drel = {
  program: null, firstFrame: null, exitCode: null, report: '', audio: null, ended: false,
  screen: { factor: 0, devicePixels: null, sharp: true }, text: '', spoken: '', frames: 0, frameTimes: [],
};

// ---- the tab hidden or shown: the program's thread, the music

const visibilityListeners = [];
document.addEventListener('visibilitychange', () => {
  for (const listener of visibilityListeners) listener(document.hidden);
});

// ---- the stored files (IndexedDB: database "drel", store "files", key = file name)

function openStore() {
  return new Promise((resolve, reject) => {
    const request = indexedDB.open('drel', 1);
    request.onupgradeneeded = () => request.result.createObjectStore('files');
    request.onsuccess = () => resolve(request.result);
    request.onerror = () => reject(request.error);
  });
}

async function storeFile(name, bytes) {
  const db = await openStore();
  await new Promise((resolve, reject) => {
    const put = db.transaction('files', 'readwrite').objectStore('files').put({ bytes, saved: new Date() }, name);
    put.onsuccess = resolve;
    put.onerror = () => reject(put.error);
  });
  db.close();
}

async function storedFiles() {
  const db = await openStore();
  const entries = await new Promise((resolve, reject) => {
    const store = db.transaction('files').objectStore('files');
    const keys = store.getAllKeys(), values = store.getAll();
    values.onsuccess = () => resolve(keys.result.map((name, i) => ({ name, ...values.result[i] })));
    values.onerror = () => reject(values.error);
  });
  db.close();
  return entries;
}

async function showDownloads() {
  const entries = await storedFiles().catch(() => []);
  filesBox.replaceChildren();
  for (const entry of entries) {
    const link = document.createElement('a');
    link.href = URL.createObjectURL(new Blob([entry.bytes], { type: 'application/octet-stream' }));
    link.download = entry.name;
    link.id = 'download-' + entry.name;
    link.textContent = entry.name;
    const line = document.createElement('div');
    line.append('Download ', link, ` (${entry.bytes.length} bytes, written ${entry.saved.toLocaleString()})`);
    filesBox.append(line);
  }
}

// ---- the screen's size: whole device pixels per VGA pixel

// The canvas keeps the VGA's 720x400 pixels and is scaled by CSS with
// nearest-neighbour sampling; its CSS size is chosen so that it covers a
// whole number of device pixels per VGA pixel at the display's
// devicePixelRatio. Where not even one device pixel per VGA pixel fits (a
// narrow screen at ratio 1), or when asked (a phone's small sharp screen),
// the picture is fitted to the width, smoothed.
function wantedFactor() {
  const choice = document.getElementById('scale').value;
  const ratio = window.devicePixelRatio || 1;
  const tall = document.getElementById('aspect').checked ? TALL : HEIGHT;
  const room = document.documentElement.clientWidth - 2 * screenBox.getBoundingClientRect().left;
  const width = Math.max(1, Math.min(room, document.documentElement.clientWidth - 16));
  const height = Math.max(1, window.innerHeight - (pcKeys.offsetHeight || 0) - 100);
  const fit = Math.floor(Math.min(width * ratio / WIDTH, height * ratio / tall));
  const factor = choice === 'fit' ? fit : choice === 'width' ? 0 : Number(choice);
  return { factor, ratio, tall, width };
}

function applyScale() {
  const { factor, ratio, tall, width } = wantedFactor();
  const sharp = factor >= 1;
  const cssWidth = sharp ? WIDTH * factor / ratio : width;
  canvas.classList.toggle('smooth', !sharp);
  canvas.style.width = cssWidth + 'px';
  canvas.style.height = (sharp ? tall * factor / ratio : width * tall / WIDTH) + 'px';
  drel.screen.factor = sharp ? factor : WIDTH / (width * ratio);
  drel.screen.sharp = sharp;
  drel.screen.ratio = ratio;
  alignToDevicePixels(ratio);
}

// Start the canvas on a device pixel, so that each VGA pixel covers whole ones.
function alignToDevicePixels(ratio) {
  canvas.style.left = canvas.style.top = '0px';
  const box = canvas.getBoundingClientRect();
  const x = (box.left + window.scrollX) * ratio, y = (box.top + window.scrollY) * ratio;
  canvas.style.left = (Math.ceil(x - 0.001) - x) / ratio + 'px';
  canvas.style.top = (Math.ceil(y - 0.001) - y) / ratio + 'px';
}

// The canvas's size in device pixels as laid out; a box one device pixel
// off its goal (the layout rounds) is corrected by that much.
function watchDevicePixels() {
  if (typeof ResizeObserver !== 'function') return;
  let ratio = window.devicePixelRatio;
  const observer = new ResizeObserver((entries) => {
    const entry = entries[entries.length - 1];
    if (window.devicePixelRatio !== ratio) {  // zoomed, or moved to another display
      ratio = window.devicePixelRatio;
      applyScale();
      return;
    }
    const box = entry.devicePixelContentBoxSize && entry.devicePixelContentBoxSize[0];
    if (!box) return;
    drel.screen.devicePixels = [box.inlineSize, box.blockSize];
    if (!drel.screen.sharp) return;
    const goal = [WIDTH * drel.screen.factor, (document.getElementById('aspect').checked ? TALL : HEIGHT) * drel.screen.factor];
    const off = [goal[0] - box.inlineSize, goal[1] - box.blockSize];
    if (off.some((d) => d !== 0 && Math.abs(d) <= 2)) {
      canvas.style.width = parseFloat(canvas.style.width) + off[0] / ratio + 'px';
      canvas.style.height = parseFloat(canvas.style.height) + off[1] / ratio + 'px';
    }
  });
  // what lies above the screen may change its height (fonts, messages)
  new ResizeObserver(() => { if (drel.screen.ratio) alignToDevicePixels(drel.screen.ratio); }).observe(document.body);
  try {
    observer.observe(canvas, { box: 'device-pixel-content-box' });
  } catch (e) {
    observer.observe(canvas);
  }
}

// ---- the keys

// The key and modifier bits a keydown gives the program, or null when the
// program does not read it: that key goes on to the browser (Tab moves on,
// F5 reloads, Ctrl+L goes to the address bar, Alt+Left goes back...).
function programKey(event) {
  const key = event.key;
  if (event.isComposing || key === 'Dead' || key === 'Unidentified' || key === 'Process') return null;  // text comes as input
  if (MODIFIER_KEYS.has(key) || event.metaKey) return null;
  const altGraph = event.getModifierState && event.getModifierState('AltGraph');
  let ctrl = event.ctrlKey, alt = event.altKey;
  // AltGr is Ctrl+Alt on some systems and a modifier of its own on others;
  // Ctrl with AltGr of its own is plain Ctrl (Ctrl+AltGr+ß is Ctrl-\ on a German layout).
  if (altGraph && !(ctrl && alt)) alt = false;
  const shift = event.shiftKey ? SHIFT : 0;
  // Ctrl-\ on every layout: Ctrl with the key a US keyboard has \ on.
  if (ctrl && !alt && event.code === 'Backslash') return ['\\', CTRL | shift];
  if ([...key].length === 1) {
    if (ctrl && alt) return [key, CTRL | ALT | shift];  // AltGr's character
    if (alt) return null;
    if (ctrl) return CONTROL_LETTERS.has(key.toLowerCase()) || key === '\\' ? [key, CTRL | shift] : null;
    return [key, shift];
  }
  if (ctrl && (key === 'Pause' || key === 'Cancel')) return [key, CTRL];
  if (PROGRAM_KEYS.has(key) && !alt) return [key, shift | (ctrl ? CTRL : 0)];
  return null;
}

// ---- the program's thread and the page's side of it

// The screen's text for assistive technology: every row in the hidden
// "Text on the screen" region, and the rows that changed (the line being
// typed, a new prompt, a menu's choice) in the live region. A row that
// changes at every look (the marquee) is not spoken, and while only such
// rows move the region is left alone.
function makeSpeaker() {
  let lastRows = [], changing = [];
  return (text, cursor) => {
    const rows = text.split('\n');
    const changed = rows.map((row, i) => row !== lastRows[i]);
    drel.text = text;
    if (changed.some((c, i) => c && !(changing[i] >= 2))) screenText.textContent = text;
    const spoken = [];
    rows.forEach((row, i) => {
      if (changed[i] && !(changing[i] >= 2) && row.trim() !== '') spoken.push(row.trim());
    });
    changing = rows.map((row, i) => (changed[i] ? (changing[i] || 0) + 1 : 0));
    lastRows = rows;
    if (cursor >= 0 && rows[cursor] && rows[cursor].trim() && spoken.length <= 3) {
      const own = rows[cursor].trim();
      if (changed[cursor] && !spoken.includes(own)) spoken.unshift(own);
    }
    const words = spoken.join('\n');
    if (words && words !== drel.spoken) drel.spoken = screenLive.textContent = words;
  };
}

// The sound card: an audio graph whose worklet asks the program's thread
// for samples over a port of their own (the page's thread is not in the way).
function makeSound(worker) {
  let audio = null, beeper = null;
  async function open(rate) {
    let ctx;
    try { ctx = new AudioContext({ sampleRate: rate }); } catch (e) { ctx = new AudioContext(); }
    const analyser = ctx.createAnalyser();
    analyser.connect(ctx.destination);
    audio = drel.audio = { context: ctx, analyser, node: null, wanted: false };
    const low = Math.ceil(ctx.sampleRate * AUDIO_QUEUE_SECONDS);
    const channel = new MessageChannel();
    worker.postMessage({ type: 'audio-port', port: channel.port2 }, [channel.port2]);
    if (ctx.audioWorklet) {
      await ctx.audioWorklet.addModule('audio-worklet.js');
      if (audio !== drel.audio) return;  // closed meanwhile
      const node = new AudioWorkletNode(ctx, 'drel-output', { processorOptions: { low }, outputChannelCount: [1] });
      node.port.postMessage({ source: channel.port1 }, [channel.port1]);
      node.connect(analyser);
      audio.node = node;
    } else {  // pages served without a secure context have no worklets: a queue here
      const chunks = [];
      let queued = 0, asked = false;
      channel.port1.onmessage = (event) => { chunks.push(event.data); queued += event.data.length; asked = false; };
      const node = ctx.createScriptProcessor(2048, 0, 1);
      node.onaudioprocess = (event) => {
        const out = event.outputBuffer.getChannelData(0);
        out.fill(0);
        for (let i = 0; i < out.length && chunks.length;) {
          const take = Math.min(out.length - i, chunks[0].length);
          out.set(chunks[0].subarray(0, take), i);
          chunks[0] = chunks[0].subarray(take);
          if (!chunks[0].length) chunks.shift();
          i += take;
          queued -= take;
        }
        if (queued < low && !asked) {
          asked = true;
          channel.port1.postMessage(low * 2 - queued);
        }
      };
      node.connect(analyser);
      audio.node = node;
    }
    if (document.hidden) ctx.suspend();
  }
  visibilityListeners.push((hidden) => {
    if (audio && audio.context.state !== 'closed') {
      if (hidden) audio.context.suspend();
      else if (audio.wanted) audio.context.resume();
    }
  });
  return {
    open(rate) { open(rate).catch((error) => console.error('audio:', error)); },
    close() {
      if (!audio) return;
      audio.context.close();
      audio = drel.audio = null;
    },
    beep() {
      beeper = beeper || new AudioContext();
      const tone = beeper.createOscillator();
      tone.type = 'square';
      tone.frequency.value = 800;
      tone.connect(beeper.destination);
      tone.start();
      tone.stop(beeper.currentTime + 0.1);
    },
    // Audio starts with a key (browsers allow sound only after a gesture).
    resume() {
      if (!audio) return;
      audio.wanted = true;
      if (audio.context.state === 'suspended' && !document.hidden) audio.context.resume();
    },
  };
}

function endedMessage(name, text, failed = false) {
  statusLine.replaceChildren(text + ' ');
  statusLine.classList.toggle('failure', failed);
  const again = document.createElement('a');
  again.href = `?program=${name}`;
  again.id = 'start-again';
  again.textContent = `Start ${name} again`;
  statusLine.append(again, '.');
}

// Text typed as keys: what a phone's keyboard enters, and pasted text.
function typeText(send, text) {
  for (const character of text.replace(/\r\n?/g, '\n')) {
    if (character === '\n') send('Enter', 0);
    else if (character === '\t') send('Tab', 0);
    else send(character, 0);
  }
}

function listenForKeys(send) {
  keysField.addEventListener('keydown', (event) => {
    if (drel.ended) return;
    const taken = programKey(event);
    if (!taken) return;
    event.preventDefault();
    send(taken[0], taken[1]);
  });
  // Text that comes without a keydown of its own: a phone's keyboard, an
  // input method, a dead key's character.
  const flush = () => {
    const text = keysField.value;
    keysField.value = '';
    typeText(send, text);
  };
  keysField.addEventListener('beforeinput', (event) => {
    if (event.inputType.startsWith('delete')) {
      event.preventDefault();
      send('Backspace', 0);
    } else if (event.inputType === 'insertLineBreak' || event.inputType === 'insertParagraph') {
      event.preventDefault();
      flush();
      send('Enter', 0);
    }
  });
  keysField.addEventListener('input', (event) => { if (!event.isComposing) flush(); });
  keysField.addEventListener('compositionend', flush);
  keysField.addEventListener('paste', (event) => {
    event.preventDefault();
    typeText(send, (event.clipboardData || window.clipboardData).getData('text'));
  });
  // The buttons for keys a phone lacks; pressing one keeps the keyboard open.
  for (const button of pcKeys.querySelectorAll('button')) {
    button.addEventListener('pointerdown', (event) => event.preventDefault());
    button.addEventListener('click', () => {
      send(button.dataset.key, button.dataset.ctrl ? CTRL : 0);
      if (document.activeElement !== button) keysField.focus();
    });
  }
  canvas.addEventListener('click', () => keysField.focus());
}

const runningMessage = (name) => `${name} is running: click or tap the screen to type; Tab moves on to the rest of the page.`;

// Questions to the program's thread that it answers (the tests' look at the
// picture, the program's clock).
function makeAsker(worker) {
  const waiting = new Map();
  let next = 1;
  return {
    ask(message) {
      const id = next++;
      worker.postMessage({ ...message, id });
      return new Promise((resolve) => waiting.set(id, resolve));
    },
    answer(data) {
      const resolve = waiting.get(data.id);
      waiting.delete(data.id);
      if (resolve) resolve(data);
    },
  };
}

function start(name) {
  const program = PROGRAMS[name];
  drel.program = name;
  statusLine.textContent = `Starting ${name}...`;
  const worker = new Worker('drel-worker.js');
  const sound = makeSound(worker);
  const speak = makeSpeaker();
  const asker = makeAsker(worker);
  drel.pixels = async (first, end) => (await asker.ask({ type: 'pixels', first, end })).data;
  drel.clock = async () => (await asker.ask({ type: 'clock' })).now;
  let noticeTimer = null, storing = Promise.resolve();
  const fail = (text) => {
    if (drel.ended) return;
    drel.exitCode = -1;
    endedMessage(name, text, true);
    drel.ended = true;
  };
  worker.onerror = (event) => {
    event.preventDefault();
    fail(`${name} could not start: drel-worker.js ${event.message ? `failed (${event.message})` : 'is missing from this folder'}`);
  };
  worker.onmessage = async ({ data }) => {
    switch (data.type) {
      case 'first-frame': drel.firstFrame = data.at - performance.timeOrigin; break;
      case 'status':
        drel.frames = data.frames;
        for (const t of data.frameTimes) drel.frameTimes.push(t - performance.timeOrigin);
        if (drel.frameTimes.length > 4096) drel.frameTimes.splice(0, drel.frameTimes.length - 4096);
        if (data.text !== null) speak(data.text, data.cursor);
        break;
      case 'file':
        storing = storing.then(() => storeFile(data.name, data.bytes)).then(showDownloads).catch(() => {});
        break;
      case 'beep': if (!document.hidden) sound.beep(); break;
      case 'open-audio': sound.open(data.rate); break;
      case 'close-audio': sound.close(); break;
      case 'no-key':
        statusLine.textContent = `${data.key} has no key on the PC: its code page 437 has no such character.`;
        clearTimeout(noticeTimer);
        noticeTimer = setTimeout(() => { if (!drel.ended) statusLine.textContent = runningMessage(name); }, 4000);
        break;
      case 'pixels': case 'clock': asker.answer(data); break;
      case 'end':
        drel.exitCode = data.code;
        drel.report = reportText.textContent = data.report.replace(/\r\n/g, '\n');
        await storing;
        endedMessage(name, `${name} ended with exit code ${data.code}.`);
        drel.ended = true;
        break;
      case 'failed': fail(`${name} could not start: ${data.message}.`); break;
      case 'aborted': fail(`${name} stopped: ${data.what}.`); break;
      default: break;
    }
  };
  visibilityListeners.push((hidden) => worker.postMessage({ type: 'visibility', hidden }));
  listenForKeys((key, modifiers) => {
    if (drel.ended) return;
    sound.resume();
    worker.postMessage({ type: 'key', key, modifiers });
  });
  screenBox.classList.remove('hidden');
  pcKeys.classList.remove('hidden');
  applyScale();
  const offscreen = canvas.transferControlToOffscreen();
  worker.postMessage({ type: 'start', name, canvas: offscreen, data: program.data, outputName: program.output,
    isHidden: document.hidden }, [offscreen]);
  keysField.focus({ preventScroll: true });
  statusLine.textContent = runningMessage(name);
}

function main() {
  document.getElementById('scale').addEventListener('change', applyScale);
  document.getElementById('aspect').addEventListener('change', applyScale);
  window.addEventListener('resize', applyScale);
  watchDevicePixels();
  const name = new URLSearchParams(location.search).get('program');
  if (location.protocol === 'file:') {
    statusLine.classList.add('failure');
    statusLine.textContent = 'This page was opened as a file, and a browser lets such a page load no ' +
      'programs: serve its folder over http instead, for example with ' +
      '"python3 -m http.server -d build/web 8000", and open http://localhost:8000/.';
    return;
  }
  showDownloads();
  if (name in PROGRAMS) {
    try {
      start(name);
    } catch (error) {
      endedMessage(name, `${name} could not start: ${error.message}.`, true);
      drel.ended = true;
    }
  } else {
    statusLine.textContent = 'Choose a program above.';
  }
}

main();

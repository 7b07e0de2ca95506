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
const consoleBox = document.getElementById('console');
const scaleChoice = document.getElementById('scale');
const aspectBox = document.getElementById('aspect');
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

// ---- the screen's size: whole device pixels per VGA pixel where readable

// The canvas keeps the VGA's 720x400 pixels and is scaled by CSS. Sharp, its
// CSS size covers a whole number of device pixels per VGA pixel at the
// display's devicePixelRatio, sampled nearest-neighbour. That is readable
// where each VGA pixel is at least a CSS pixel (the PC's own size on a
// desktop display) or the picture fills nearly all the room anyway; where it
// is not (a phone, a small window), and where not even one device pixel per
// VGA pixel fits, the picture fills the page's width (or, sideways, the
// screen's height), smoothed. The Scale choice keeps it sharp for whoever
// wants that.
const HEADROOM = 100;  // the heading and the status line beside a sharp screen
const MARGIN = 8;  // the least room around a screen that fills the page
const KEYS_BESIDE = 92;  // the buttons' column beside the screen, with its gap
const FILLED = 0.9;  // a sharp picture this near the filled size is kept sharp

function wantedSize() {
  const choice = scaleChoice.value;
  const ratio = window.devicePixelRatio || 1;
  const tall = aspectBox.checked ? TALL : HEIGHT;
  const page = document.documentElement;
  const left = Math.max(0, consoleBox.getBoundingClientRect().left);
  const width = Math.max(1, page.clientWidth - 2 * left);
  const filledWidth = (room) => Math.max(1, Math.min(room, (page.clientHeight - 2 * MARGIN) * WIDTH / tall));
  // Sideways, the buttons go beside the screen where it still fills the height there.
  const beside = pcKeys.offsetParent !== null && filledWidth(width) + KEYS_BESIDE <= width;
  const room = beside ? width - KEYS_BESIDE : width;
  const sharpHeight = Math.max(1, page.clientHeight - (beside ? 0 : pcKeys.offsetHeight) - HEADROOM);
  const fit = Math.floor(Math.min(room * ratio / WIDTH, sharpHeight * ratio / tall));
  const fill = filledWidth(room);
  let factor = choice === 'fill' ? 0 : choice === 'fit' || choice === 'readable' ? fit : Number(choice);
  const sharpWidth = WIDTH * factor / ratio;
  if (choice === 'readable' && sharpWidth < WIDTH && sharpWidth < FILLED * fill) factor = 0;
  return { factor, ratio, tall, fill, beside };
}

function applyScale() {
  const { factor, ratio, tall, fill, beside } = wantedSize();
  const sharp = factor >= 1;
  consoleBox.classList.toggle('keys-beside', beside);
  canvas.classList.toggle('smooth', !sharp);
  canvas.style.width = (sharp ? WIDTH * factor / ratio : fill) + 'px';
  canvas.style.height = (sharp ? tall * factor / ratio : fill * tall / WIDTH) + 'px';
  drel.screen.factor = sharp ? factor : fill * ratio / WIDTH;
  drel.screen.sharp = sharp;
  drel.screen.ratio = ratio;
  alignToDevicePixels(ratio);
}

// The screen brought into view where it does not fit under the heading (a
// phone held sideways).
function showWholeScreen() {
  const box = screenBox.getBoundingClientRect();
  if (box.bottom > document.documentElement.clientHeight || box.top < 0)
    window.scrollTo(0, box.top + window.scrollY - MARGIN);
}

// The Scale and 4:3 choices, kept for the next visit.
function keepViewChoices() {
  try {
    const kept = JSON.parse(localStorage.getItem('drel-view') || '{}');
    if ([...scaleChoice.options].some((option) => option.value === kept.scale)) scaleChoice.value = kept.scale;
    aspectBox.checked = kept.aspect === true;
  } catch (e) { /* no storage here: the defaults */ }
  const changed = () => {
    applyScale();
    try {
      localStorage.setItem('drel-view', JSON.stringify({ scale: scaleChoice.value, aspect: aspectBox.checked }));
    } catch (e) { /* not kept */ }
  };
  scaleChoice.addEventListener('change', changed);
  aspectBox.addEventListener('change', changed);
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
    const goal = [WIDTH * drel.screen.factor, (aspectBox.checked ? TALL : HEIGHT) * drel.screen.factor];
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
// typed or rubbed out, a new prompt, a menu's choice) in the live region.
// The marquee's row (the program says which, while it scrolls) is not
// spoken, and while only it moves the region is left alone.
function makeSpeaker() {
  let lastRows = [];
  return (text, marquee) => {
    const rows = text.split('\n');
    const news = rows.map((row, i) => row !== lastRows[i] && i !== marquee);
    lastRows = rows;
    drel.text = text;
    if (!news.some(Boolean)) return;
    screenText.textContent = text;
    const words = rows.filter((row, i) => news[i] && row.trim() !== '').map((row) => row.trim()).join('\n');
    if (words && words !== drel.spoken) drel.spoken = screenLive.textContent = words;
  };
}

// The sound card: an audio graph whose worklet asks the program's thread
// for samples over a port of their own (the page's thread is not in the way).
// Where the browser gives no worklets (a page served neither over https nor
// from localhost), a ScriptProcessorNode on the page's thread plays them from
// a queue the program's thread keeps well ahead: its buffers of over a third
// of a second ride out a page that is busy for most of each.
//
// The music plays once the browser lets it (after a key on the page); from
// then on it stops while the tab is hidden and comes back when it is shown.
const SCRIPT_BUFFER_SECONDS = 0.35;

function makeSound(worker, notify) {
  let audio = null, beeper = null;

  function workletOutput(context, source, low) {
    const node = new AudioWorkletNode(context, 'drel-output', { processorOptions: { low }, outputChannelCount: [1] });
    node.port.postMessage({ source }, [source]);
    return node;
  }

  function scriptOutput(context, source) {
    // (a power of two from 256 to 16384 samples)
    const size = Math.min(16384, 2 ** Math.ceil(Math.log2(Math.max(256, context.sampleRate * SCRIPT_BUFFER_SECONDS))));
    const low = 2 * size;
    const chunks = [];
    let queued = 0, asked = false;
    const ask = () => {
      asked = true;
      source.postMessage(2 * low - queued);
    };
    source.onmessage = (event) => {
      chunks.push(event.data);
      queued += event.data.length;
      asked = false;
      if (queued < low) ask();
    };
    const node = context.createScriptProcessor(size, 0, 1);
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
      if (queued < low && !asked) ask();
    };
    ask();
    return node;
  }

  async function open(rate) {
    let context;
    try { context = new AudioContext({ sampleRate: rate }); } catch (e) { context = new AudioContext(); }
    const analyser = context.createAnalyser();
    analyser.connect(context.destination);
    const opened = audio = drel.audio = { context, analyser, node: null, playing: false };
    context.addEventListener('statechange', () => {
      if (context.state !== 'running') return;
      opened.playing = true;
      if (document.hidden) context.suspend();
    });
    const channel = new MessageChannel();
    worker.postMessage({ type: 'audio-port', port: channel.port2 }, [channel.port2]);
    if (context.audioWorklet) {
      try {
        await context.audioWorklet.addModule('audio-worklet.js');
      } catch (error) {
        const found = await fetch('audio-worklet.js', { method: 'HEAD' }).then((r) => r.ok, () => false);
        throw new Error(found ? `this browser would not load its player, audio-worklet.js (${error.message})`
          : missingFile('audio-worklet.js', 'the page\'s player for it'));
      }
      if (opened !== drel.audio) return;  // closed meanwhile
      opened.node = workletOutput(context, channel.port1, Math.ceil(context.sampleRate * AUDIO_QUEUE_SECONDS));
    } else {
      opened.node = scriptOutput(context, channel.port1);
    }
    opened.node.connect(analyser);
  }
  visibilityListeners.push((hidden) => {
    if (!audio || audio.context.state === 'closed') return;
    if (hidden) audio.context.suspend();
    else if (audio.playing) audio.context.resume();
  });
  return {
    open(rate) {
      open(rate).catch((error) => notify(`The music cannot play: ${error.message}; ${drel.program} goes on without it.`));
    },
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
    // A key lets the browser play (it allows sound only after a gesture).
    resume() {
      if (audio && audio.context.state === 'suspended' && !document.hidden) audio.context.resume();
    },
  };
}

// ---- what the page says: the program's state, and why it cannot go on

function endedMessage(name, text, failed = false) {
  statusLine.replaceChildren(text + ' ');
  statusLine.classList.toggle('failure', failed);
  const again = document.createElement('a');
  again.href = `?program=${name}`;
  again.id = 'start-again';
  again.textContent = `Start ${name} again`;
  statusLine.append(again, '.');
}

const runningMessage = (name) => `${name} is running: click or tap the screen to type; Tab moves on to the rest of the page.`;

// What each file the page loads is, for a visitor told it is missing.
function whatFileIs(file) {
  if (file.endsWith('.wasm')) return 'the program itself, compiled to WebAssembly';
  if (file === 'drel-worker.js') return 'the page\'s script that runs the program';
  if (file === 'audio-worklet.js') return 'the page\'s player for it';
  if (file === 'broadway.fnt') return 'the font reqgen draws its form in';
  if (/\.\d{3}$/.test(file)) return 'the song chosen';
  return 'the script that loads the program';
}

const missingFile = (file, what = whatFileIs(file)) =>
  `${file}, ${what}, is missing from this site's folder (whoever runs the site can copy it back beside index.html)`;

const NO_WEBASSEMBLY = 'this browser runs no WebAssembly, which the program is compiled to (it is switched off, ' +
  'as some security settings do, or missing): switch it on, or use another browser';
const NO_OFFSCREEN_CANVAS = 'this browser cannot hand the screen to the program\'s thread (it has no OffscreenCanvas): ' +
  'use a browser of 2023 or later, such as Firefox 105, Chrome 69 or Safari 16.4 or newer';

// Why the program's thread could not start the program, in words.
function failureText(name, { reason, file }) {
  switch (reason) {
    case 'missing': return missingFile(file);
    case 'unreachable': return `${file} could not be fetched from this site: check the connection and reload the page`;
    case 'damaged': return `${file} cannot run here (it is damaged, or from another build than ${name}.js): ` +
      'whoever runs the site can copy both again from one build';
    case 'policy': return 'this site\'s Content-Security-Policy does not let the page run WebAssembly, which the ' +
      'program is compiled to: whoever runs the site can allow it with \'wasm-unsafe-eval\' in its script-src, ' +
      'as in "script-src \'self\' \'wasm-unsafe-eval\'"';
    default: return NO_WEBASSEMBLY;
  }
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
  let notice = null, noticeTimer = null, storing = Promise.resolve();
  const missing = new Set();
  const end = (sentence) => {
    if (drel.ended) return;
    drel.exitCode = -1;
    endedMessage(name, sentence, true);
    drel.ended = true;
  };
  const fail = (text) => end(`${name} could not start: ${text}.`);
  // A lasting notice (no music, a file missing) in place of the running message.
  const showRunning = () => {
    if (drel.ended) return;
    statusLine.textContent = notice || runningMessage(name);
    statusLine.classList.toggle('failure', notice !== null);
  };
  const notify = (text) => {
    notice = text;
    showRunning();
  };
  if (typeof WebAssembly !== 'object') return fail(NO_WEBASSEMBLY);
  if (typeof canvas.transferControlToOffscreen !== 'function') return fail(NO_OFFSCREEN_CANVAS);
  statusLine.textContent = `Starting ${name}...`;
  const worker = new Worker('drel-worker.js');
  const sound = makeSound(worker, notify);
  const speak = makeSpeaker();
  const asker = makeAsker(worker);
  drel.pixels = async (first, end) => (await asker.ask({ type: 'pixels', first, end })).data;
  drel.clock = async () => (await asker.ask({ type: 'clock' })).now;
  worker.onerror = (event) => {
    event.preventDefault();
    fail(event.message ? `drel-worker.js failed (${event.message})` : missingFile('drel-worker.js'));
  };
  worker.onmessage = async ({ data }) => {
    switch (data.type) {
      case 'first-frame': drel.firstFrame = data.at - performance.timeOrigin; break;
      case 'status':
        drel.frames = data.frames;
        for (const t of data.frameTimes) drel.frameTimes.push(t - performance.timeOrigin);
        if (drel.frameTimes.length > 4096) drel.frameTimes.splice(0, drel.frameTimes.length - 4096);
        if (data.text !== null) speak(data.text, data.marquee);
        break;
      case 'file':
        storing = storing.then(() => storeFile(data.name, data.bytes)).then(showDownloads).catch(() => {});
        break;
      case 'missing':  // the program reads on without it, as a PC did
        missing.add(data.file);
        notify(/\.\d{3}$/.test(data.file) ? `The music cannot play: ${missingFile(data.file)}; ${name} goes on without it.`
          : `${missingFile(data.file)}.`);
        break;
      case 'beep': if (!document.hidden) sound.beep(); break;
      case 'open-audio': sound.open(data.rate); break;
      case 'close-audio': sound.close(); break;
      case 'no-key':
        statusLine.textContent = `${data.key} has no key on the PC: its code page 437 has no such character.`;
        clearTimeout(noticeTimer);
        noticeTimer = setTimeout(showRunning, 4000);
        break;
      case 'pixels': case 'clock': asker.answer(data); break;
      case 'end': {
        drel.exitCode = data.code;
        drel.report = reportText.textContent = data.report.replace(/\r\n/g, '\n');
        await storing;
        const why = data.code !== 0 && missing.size ? `: ${[...missing].map((file) => missingFile(file)).join('; ')}` : '';
        endedMessage(name, `${name} ended with exit code ${data.code}${why}.`, why !== '');
        drel.ended = true;
        break;
      }
      case 'failed': fail(failureText(name, data)); break;
      case 'aborted': end(`${name} stopped (${data.what.replace(/\.$/, '')}): reload the page to try again.`); break;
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
  showWholeScreen();
  const offscreen = canvas.transferControlToOffscreen();
  worker.postMessage({ type: 'start', name, canvas: offscreen, data: program.data, outputName: program.output,
    isHidden: document.hidden }, [offscreen]);
  keysField.focus({ preventScroll: true });
  showRunning();
}

function main() {
  keepViewChoices();
  window.addEventListener('resize', applyScale);
  const turned = () => requestAnimationFrame(() => { applyScale(); showWholeScreen(); });
  if (screen.orientation) screen.orientation.addEventListener('change', turned);
  else window.addEventListener('orientationchange', turned);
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
      endedMessage(name, `${name} could not start: ${error.message.replace(/\.$/, '')}.`, true);
      drel.ended = true;
    }
  } else {
    statusLine.textContent = 'Choose a program above.';
  }
}

main();

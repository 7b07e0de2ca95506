// The page around the two programs: loads one (reqgen.js/.wasm or
// appgen.js/.wasm) with its data files, and gives its web host what a PC gave
// it: the canvas (present), the keyboard (keydown -> drel_key), the page's
// event loop to sleep in (wait), the speaker (beep) and the sound card
// (openAudio/closeAudio, fed from drel_fill_audio). The file the program
// writes is kept in IndexedDB and offered as a download; at the end the
// program's report and exit code show under the screen.
'use strict';

const PROGRAMS = {
  reqgen: { data: ['broadway.fnt'], output: 'drel.req' },
  appgen: { data: ['drel1.000', 'drel2.000', 'drel3.000', 'drel4.000'], output: 'DrEL.APP' },
};
const WIDTH = 720, HEIGHT = 400;
const MODIFIER_KEYS = new Set(['Shift', 'Control', 'Alt', 'Meta', 'AltGraph', 'CapsLock', 'NumLock', 'ScrollLock', 'OS']);
const AUDIO_QUEUE_SECONDS = 0.12;

const canvas = document.getElementById('screen');
const context2d = canvas.getContext('2d', { alpha: false, desynchronized: true });
const statusLine = document.getElementById('status');
const reportText = document.getElementById('report');
const filesBox = document.getElementById('files');

// What the tests and the benchmark read: times in ms since navigation.
const drel = window.drel = { program: null, firstFrame: null, exitCode: null, report: '', audio: null };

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

// ---- the screen

function applyScale() {
  const choice = document.getElementById('scale').value;
  const tall = document.getElementById('aspect').checked ? WIDTH * 3 / 4 : HEIGHT;
  const fit = Math.floor(Math.min((window.innerWidth - 48) / WIDTH, (window.innerHeight - 120) / tall));
  const factor = choice === 'fit' ? Math.max(1, fit) : Number(choice);
  canvas.style.width = WIDTH * factor + 'px';
  canvas.style.height = tall * factor + 'px';
}

// ---- the host's side in the page

function makeGlue(module, ended) {
  let timer = null, wake = null, wakeOnKey = false, audio = null, beeper = null;

  function wakeNow() {
    const wakeUp = wake;
    clearTimeout(timer);
    timer = null;
    wake = null;
    if (wakeUp) wakeUp();
  }

  function fillAudio(count) {
    const pointer = module._drel_fill_audio(count);
    const chunk = new Float32Array(count);
    if (pointer) {
      const bytes = module.HEAPU8.subarray(pointer, pointer + count);
      for (let i = 0; i < count; i++) chunk[i] = (bytes[i] - 128) / 128;
    }
    return chunk;
  }

  async function startAudioGraph(rate) {
    let ctx;
    try { ctx = new AudioContext({ sampleRate: rate }); } catch (e) { ctx = new AudioContext(); }
    const analyser = ctx.createAnalyser();
    analyser.connect(ctx.destination);
    audio = drel.audio = { context: ctx, analyser, node: null };
    const low = Math.ceil(ctx.sampleRate * AUDIO_QUEUE_SECONDS);
    if (ctx.audioWorklet) {
      await ctx.audioWorklet.addModule('audio-worklet.js');
      if (audio !== drel.audio) return;  // closed meanwhile
      const node = new AudioWorkletNode(ctx, 'drel-output', { processorOptions: { low }, outputChannelCount: [1] });
      node.port.onmessage = (event) => node.port.postMessage(fillAudio(event.data));
      node.connect(analyser);
      audio.node = node;
    } else {  // pages served without a secure context have no worklets
      const node = ctx.createScriptProcessor(2048, 0, 1);
      node.onaudioprocess = (event) => event.outputBuffer.getChannelData(0).set(fillAudio(2048));
      node.connect(analyser);
      audio.node = node;
    }
  }

  return {
    wait(ms, onKey, wakeUp) {
      wake = wakeUp;
      wakeOnKey = onKey;
      if (ms >= 0) timer = setTimeout(wakeNow, ms);
    },
    keyTyped() { if (wakeOnKey && wake) wakeNow(); },
    present(pointer, firstLine, endLine) {
      const pixels = new Uint8ClampedArray(module.HEAPU8.buffer, pointer, WIDTH * HEIGHT * 4);
      context2d.putImageData(new ImageData(pixels, WIDTH, HEIGHT), 0, 0, 0, firstLine, WIDTH, endLine - firstLine);
      if (drel.firstFrame === null) drel.firstFrame = performance.now();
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
    openAudio(rate) { startAudioGraph(rate).catch((error) => console.error('audio:', error)); },
    closeAudio() {
      if (!audio) return;
      audio.context.close();
      audio = drel.audio = null;
    },
    end(code, report) { ended(code, report); },
    resumeAudio() { if (audio && audio.context.state === 'suspended') audio.context.resume(); },
  };
}

// ---- starting and ending a program

function loadScript(source) {
  return new Promise((resolve, reject) => {
    const script = document.createElement('script');
    script.src = source;
    script.onload = resolve;
    script.onerror = () => reject(new Error(`${source} is missing from this folder`));
    document.head.append(script);
  });
}

// The data files there are; a missing one is left out, and the program reports it as a PC would.
async function fetchData(names) {
  const files = await Promise.all(names.map(async (name) => {
    const response = await fetch(name).catch(() => null);
    return response && response.ok ? [name, new Uint8Array(await response.arrayBuffer())] : null;
  }));
  return files.filter(Boolean);
}

function endedMessage(name, text) {
  statusLine.replaceChildren(text + ' ');
  const again = document.createElement('a');
  again.href = `?program=${name}`;
  again.id = 'start-again';
  again.textContent = `Start ${name} again`;
  statusLine.append(again, '.');
}

async function start(name) {
  const program = PROGRAMS[name];
  drel.program = name;
  statusLine.textContent = `Starting ${name}...`;
  let module = null;
  const saveOutput = async () => {
    if (!module || !module.FS) return;
    let bytes;
    try { bytes = module.FS.readFile(program.output); } catch (e) { return; }
    if (module.drelSaved && module.drelSaved.length === bytes.length && module.drelSaved.every((b, i) => b === bytes[i])) return;
    module.drelSaved = bytes;
    await storeFile(program.output, bytes);
    await showDownloads();
  };
  const [data] = await Promise.all([fetchData(program.data), loadScript(`${name}.js`)]);
  const settings = {
    print: (line) => console.log(line),
    printErr: (line) => console.warn(line),
    preRun: [(m) => { for (const [file, bytes] of data) m.FS.writeFile(file, bytes); }],
    onAbort: (what) => {
      drel.exitCode = -1;
      endedMessage(name, `${name} stopped: ${what}.`);
      drel.ended = true;
    },
  };
  const ended = async (code, report) => {
    drel.exitCode = code;
    drel.report = reportText.textContent = report.replace(/\r\n/g, '\n');
    clearInterval(saving);
    await saveOutput();
    endedMessage(name, `${name} ended with exit code ${code}.`);
    drel.ended = true;
  };
  const glue = makeGlue(settings, ended);
  settings.drel = glue;
  module = settings;
  const saving = setInterval(saveOutput, 1000);
  canvas.addEventListener('keydown', (event) => {
    if (MODIFIER_KEYS.has(event.key) || drel.ended) return;
    event.preventDefault();
    const modifiers = (event.shiftKey ? 1 : 0) | (event.ctrlKey ? 2 : 0) | (event.altKey ? 4 : 0);
    glue.resumeAudio();
    module.ccall('drel_key', null, ['string', 'number'], [event.key, modifiers]);
    glue.keyTyped();
  });
  canvas.focus();
  statusLine.textContent = `${name} is running: click the screen to type.`;
  await window['drel_' + name](settings);
}

function main() {
  document.getElementById('scale').addEventListener('change', applyScale);
  document.getElementById('aspect').addEventListener('change', applyScale);
  window.addEventListener('resize', applyScale);
  applyScale();
  showDownloads();
  const name = new URLSearchParams(location.search).get('program');
  if (name in PROGRAMS) {
    start(name).catch((error) => {
      endedMessage(name, `${name} could not start: ${error.message}.`);
      drel.ended = true;
    });
  } else {
    statusLine.textContent = 'Choose a program above.';
  }
}

main();

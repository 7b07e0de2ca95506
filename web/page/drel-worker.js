// The program's own thread: a dedicated worker that runs reqgen or appgen
// (importScripts of reqgen.js/appgen.js and its .wasm) and gives its web
// host what a PC gave it: the screen (an OffscreenCanvas the page handed
// over, drawn here, straight to the display), the clock and the event loop
// to sleep in, the keys the page posts, the data files (fetched when first
// opened), and the sound card's samples, asked for by the page's audio
// worklet over a port of their own. The page's thread only takes keys and
// shows what this thread tells it: the first frame, the screen's text, the
// files written, the end.
//
// While the page is hidden the program stands still: its clock stops and
// its timer is not set until the page shows again.
'use strict';

const WIDTH = 720, HEIGHT = 400;
const STATUS_EVERY_MS = 250;  // the screen's text and the frame count go to the page at most this often
const absoluteNow = () => performance.timeOrigin + performance.now();

let module = null, context2d = null, output = null, saved = null, ended = false;
let hidden = false, hiddenSince = null, hiddenTotal = 0;
let timer = null, wake = null, wakeOnKey = false, deadline = null;
let statusTimer = null, frames = 0, frameTimes = [], lastText = null;

const now = () => (hiddenSince !== null ? hiddenSince : performance.now()) - hiddenTotal;

function wakeNow() {
  const wakeUp = wake;
  clearTimeout(timer);
  timer = null;
  wake = null;
  deadline = null;
  if (wakeUp) wakeUp();
}

function setTimer() {
  clearTimeout(timer);
  timer = deadline === null || hidden ? null : setTimeout(wakeNow, Math.max(0, deadline - now()));
}

async function fetchBytes(name) {
  const response = await fetch(name).catch(() => null);
  return response && response.ok ? new Uint8Array(await response.arrayBuffer()) : null;
}

// The file the program writes, when it changed: to the page, which keeps it.
function saveOutput() {
  if (!module || !module.FS) return;
  let bytes;
  try { bytes = module.FS.readFile(output); } catch (e) { return; }
  if (saved && saved.length === bytes.length && saved.every((b, i) => b === bytes[i])) return;
  saved = bytes;
  postMessage({ type: 'file', name: output, bytes });
}

// What the page shows beside the screen: frames drawn, the screen's text.
function sendStatus() {
  statusTimer = null;
  let text = null, marquee = -1;
  if (module && module._drel_screen_text) {
    text = module.UTF8ToString(module._drel_screen_text());
    marquee = module._drel_screen_marquee_row();
    if (text === lastText) text = null;
    else lastText = text;
  }
  postMessage({ type: 'status', frames, frameTimes, text, marquee });
  frameTimes = [];
}

// The next `count` samples, filled in pieces the program takes at once.
const MOST_SAMPLES = 8192;
function fillAudio(count) {
  const chunk = new Float32Array(count);
  for (let done = 0; done < count;) {
    const piece = Math.min(MOST_SAMPLES, count - done);
    const pointer = module._drel_fill_audio(piece);
    if (!pointer) break;
    const bytes = module.HEAPU8.subarray(pointer, pointer + piece);
    for (let i = 0; i < piece; i++) chunk[done + i] = (bytes[i] - 128) / 128;
    done += piece;
  }
  return chunk;
}

const glue = {
  now,
  wait(ms, onKey, wakeUp) {
    wake = wakeUp;
    wakeOnKey = onKey;
    deadline = ms >= 0 ? now() + ms : null;
    setTimer();
  },
  present(pointer, firstLine, endLine) {
    const lines = endLine - firstLine;
    const pixels = new Uint8ClampedArray(module.HEAPU8.buffer, pointer + firstLine * WIDTH * 4, lines * WIDTH * 4);
    context2d.putImageData(new ImageData(pixels, WIDTH, lines), 0, firstLine);
    if (frames++ === 0) postMessage({ type: 'first-frame', at: absoluteNow() });
    frameTimes.push(absoluteNow());
    if (statusTimer === null) statusTimer = setTimeout(sendStatus, STATUS_EVERY_MS);
  },
  beep() { if (!hidden) postMessage({ type: 'beep' }); },
  openAudio(rate) { postMessage({ type: 'open-audio', rate }); },
  closeAudio() { postMessage({ type: 'close-audio' }); },
  fetchFile(name, done) {
    fetchBytes(name).then((bytes) => {
      if (bytes) module.FS.writeFile(name, bytes);
      else postMessage({ type: 'missing', file: name });
      done();
    });
  },
  end(code, report) {
    ended = true;
    saveOutput();
    sendStatus();
    postMessage({ type: 'end', code, report });
  },
};

// Why the program could not start, for the page to say: a file missing
// from the folder or out of reach, a WebAssembly file that is not one, the
// site's Content-Security-Policy refusing to compile WebAssembly, or a
// browser that runs none.
const failed = (reason, file) => postMessage({ type: 'failed', reason, file });

// The program's WebAssembly, compiled as it arrives (its fetch already under way).
function instantiate(file, fetched) {
  return (imports, receive) => {
    fetched.then(async (response) => {
      if (!response.ok) return failed('missing', file);
      const streaming = typeof WebAssembly.instantiateStreaming === 'function' &&
        (response.headers.get('Content-Type') || '').startsWith('application/wasm');
      let result;
      try {
        result = streaming ? await WebAssembly.instantiateStreaming(response, imports)
          : await WebAssembly.instantiate(await response.arrayBuffer(), imports);
      } catch (error) {
        return failed(/Content.Security.Policy|CSP|unsafe-eval/i.test(error.message) ? 'policy' : 'damaged', file);
      }
      receive(result.instance, result.module);
    }, () => failed('unreachable', file));
    return {};
  };
}

async function start({ name, canvas, data, outputName, isHidden }) {
  output = outputName;
  hidden = isHidden;
  if (hidden) hiddenSince = performance.now();
  context2d = canvas.getContext('2d', { alpha: false, desynchronized: true });
  if (typeof WebAssembly !== 'object') return failed('no-webassembly');
  // The program, its WebAssembly and its data files all on their way at once.
  const wasm = fetch(`${name}.wasm`);
  wasm.catch(() => {});
  const fetching = Promise.all(data.map(async (file) => [file, await fetchBytes(file)]));
  try {
    importScripts(`${name}.js`);
  } catch (e) {
    return failed('missing', `${name}.js`);
  }
  const files = await fetching;
  for (const [file, bytes] of files) if (!bytes) postMessage({ type: 'missing', file });
  module = {
    print: (line) => console.log(line),
    printErr: (line) => console.warn(line),
    // A data file missing from the folder is left out: the program reports it as a PC would.
    preRun: [(m) => { for (const [file, bytes] of files) if (bytes) m.FS.writeFile(file, bytes); }],
    instantiateWasm: instantiate(`${name}.wasm`, wasm),
    onAbort: (what) => postMessage({ type: 'aborted', what: String(what) }),
    drel: glue,
  };
  setInterval(() => { if (!hidden && !ended) saveOutput(); }, 1000);
  self['drel_' + name](module);
}

const encoder = new TextEncoder();
function key(name, modifiers) {
  if (!module || !module._drel_key || ended) return;
  const bytes = encoder.encode(name);
  if (bytes.length > 63) return;
  const pointer = module._drel_key_name();
  module.HEAPU8.set(bytes, pointer);
  module.HEAPU8[pointer + bytes.length] = 0;
  const taken = module._drel_key(pointer, modifiers);
  if (wakeOnKey && wake) wakeNow();
  if (!taken) postMessage({ type: 'no-key', key: name });
}

onmessage = ({ data }) => {
  switch (data.type) {
    case 'start': start(data); break;
    case 'key': key(data.key, data.modifiers); break;
    case 'visibility':
      hidden = data.hidden;
      if (hidden && hiddenSince === null) {
        hiddenSince = performance.now();
        saveOutput();
      } else if (!hidden && hiddenSince !== null) {
        hiddenTotal += performance.now() - hiddenSince;
        hiddenSince = null;
      }
      if (wake) setTimer();
      break;
    case 'audio-port':  // the audio worklet asks here for samples
      data.port.onmessage = (event) => {
        const chunk = fillAudio(event.data);
        data.port.postMessage(chunk, [chunk.buffer]);
      };
      break;
    case 'pixels': {  // for the tests: the picture's lines as drawn
      const image = context2d.getImageData(0, data.first, WIDTH, data.end - data.first);
      postMessage({ type: 'pixels', id: data.id, data: image.data }, [image.data.buffer]);
      break;
    }
    case 'clock': postMessage({ type: 'clock', id: data.id, now: now() }); break;
    default: break;
  }
};

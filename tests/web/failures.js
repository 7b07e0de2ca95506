// What can go wrong for a visitor, and the page's words for each exactly as
// the status line shows them, for the browser tests of every engine: a file
// missing from the site's folder or damaged, a Content-Security-Policy that
// forbids WebAssembly, a browser without OffscreenCanvas or WebAssembly, a
// program's data file or the audio worklet missing.
//
// A case's folder is build/web/ less `without`, with `replace`'s files in
// place of its own, and with `before` (a script) run in the page before the
// page's own; `headers` are the server's; `noWebAssembly` asks for a browser
// with WebAssembly switched off; `steps` are the screens to wait for and
// the keys typed on each before the message shows.
'use strict';
const fs = require('fs');
const path = require('path');
const web = require('./browser.js');

const HELP = "(whoever runs the site can copy it back beside index.html)";
const SOUND_BLASTER_AND_FIRST_SONG = [['sound-selection', { skipCell: [49, 7] }, ['ArrowDown', 'ArrowDown', 'Enter']],
  ['music-selection', { skipCell: [49, 6] }, ['Enter', 'Enter']], ['marquee-screen', {}, []]];

const FAILURES = [
  { what: 'reqgen.wasm missing', program: 'reqgen', without: ['reqgen.wasm'],
    status: `reqgen could not start: reqgen.wasm, the program itself, compiled to WebAssembly, is missing from this site's folder ${HELP}. Start reqgen again.` },
  { what: 'reqgen.js missing', program: 'reqgen', without: ['reqgen.js'],
    status: `reqgen could not start: reqgen.js, the script that loads the program, is missing from this site's folder ${HELP}. Start reqgen again.` },
  { what: 'drel-worker.js missing', program: 'appgen', without: ['drel-worker.js'],
    status: `appgen could not start: drel-worker.js, the page's script that runs the program, is missing from this site's folder ${HELP}. Start appgen again.` },
  { what: 'appgen.wasm damaged', program: 'appgen', replace: { 'appgen.wasm': 'not a program' },
    status: 'appgen could not start: appgen.wasm cannot run here (it is damaged, or from another build than appgen.js): whoever runs the site can copy both again from one build. Start appgen again.' },
  { what: 'broadway.fnt missing', program: 'reqgen', without: ['broadway.fnt'],
    status: `reqgen ended with exit code 2: broadway.fnt, the font reqgen draws its form in, is missing from this site's folder ${HELP}. Start reqgen again.` },
  { what: "a Content-Security-Policy without 'wasm-unsafe-eval'", program: 'reqgen', headers: { 'Content-Security-Policy': "default-src 'self'" },
    status: "reqgen could not start: this site's Content-Security-Policy does not let the page run WebAssembly, which the program is compiled to: whoever runs the site can allow it with 'wasm-unsafe-eval' in its script-src, as in \"script-src 'self' 'wasm-unsafe-eval'\". Start reqgen again." },
  { what: 'no OffscreenCanvas', program: 'reqgen', before: 'delete HTMLCanvasElement.prototype.transferControlToOffscreen;',
    status: "reqgen could not start: this browser cannot hand the screen to the program's thread (it has no OffscreenCanvas): use a browser of 2023 or later, such as Firefox 105, Chrome 69 or Safari 16.4 or newer. Start reqgen again." },
  { what: 'no WebAssembly', program: 'appgen', noWebAssembly: true,
    status: 'appgen could not start: this browser runs no WebAssembly, which the program is compiled to (it is switched off, as some security settings do, or missing): switch it on, or use another browser. Start appgen again.' },
  { what: 'audio-worklet.js missing', program: 'appgen', without: ['audio-worklet.js'], steps: SOUND_BLASTER_AND_FIRST_SONG,
    status: `The music cannot play: audio-worklet.js, the page's player for it, is missing from this site's folder ${HELP}; appgen goes on without it.` },
  { what: 'drel1.000 missing', program: 'appgen', without: ['drel1.000'], steps: SOUND_BLASTER_AND_FIRST_SONG,
    status: `The music cannot play: drel1.000, the song chosen, is missing from this site's folder ${HELP}; appgen goes on without it.` },
];

// The folder a case is served from (build/web/ itself when it changes
// nothing), and how to remove it afterwards.
function failureFolder(failure) {
  if (!failure.without && !failure.replace && !failure.before) return { folder: web.WEB_DIR, remove() {} };
  const folder = web.webFolderWithout(failure.without || []);
  for (const [name, text] of Object.entries(failure.replace || {})) fs.writeFileSync(path.join(folder, name), text);
  if (failure.before) {
    fs.writeFileSync(path.join(folder, 'before.js'), failure.before);
    const page = path.join(folder, 'index.html');
    fs.writeFileSync(page, fs.readFileSync(page, 'utf8').replace('<script src="drel.js">', '<script src="before.js"></script>\n<script src="drel.js">'));
  }
  return { folder, remove: () => fs.rmSync(folder, { recursive: true, force: true }) };
}

module.exports = { FAILURES, failureFolder };

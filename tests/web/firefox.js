// Debian's Firefox ESR driven through Marionette, its own remote protocol,
// straight over TCP (no geckodriver): start it headless on a fresh profile,
// open a session, navigate, run scripts in the page (their promises
// awaited), click elements and type keys as WebDriver actions.
//
// A Marionette message is "LENGTH:JSON"; a command is [0, id, name, params]
// and its answer [1, id, error, result].
'use strict';
const { spawn, execFileSync } = require('child_process');
const fs = require('fs');
const net = require('net');
const os = require('os');
const path = require('path');

function firefoxPath() {
  if (process.env.DREL_FIREFOX) return process.env.DREL_FIREFOX;
  try {
    return execFileSync('sh', ['-c', 'command -v firefox-esr || command -v firefox'], { encoding: 'utf8' }).trim() || null;
  } catch (e) {
    return null;
  }
}

// WebDriver's key values for the keys the tests name.
const KEYS = { Enter: '\uE007', Escape: '\uE00C', Backspace: '\uE003', ArrowUp: '\uE013', ArrowDown: '\uE015', Control: '\uE009' };
const ELEMENT = 'element-6066-11e4-a52e-4f735466cecf';

class Firefox {
  static async launch() {
    const executable = firefoxPath();
    if (!executable) return null;
    const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'drel-firefox-'));
    // Port 0: Marionette takes a free port and writes it to MarionetteActivePort.
    const prefs = {
      'marionette.port': 0, 'browser.shell.checkDefaultBrowser': false, 'app.update.disabledForTesting': true,
      'browser.startup.homepage_override.mstone': 'ignore', 'datareporting.policy.dataSubmissionEnabled': false,
      'toolkit.telemetry.reportingpolicy.firstRun': false, 'browser.aboutwelcome.enabled': false,
      'network.captive-portal-service.enabled': false, 'network.connectivity-service.enabled': false,
      'browser.safebrowsing.malware.enabled': false, 'browser.safebrowsing.phishing.enabled': false,
      'extensions.update.enabled': false, 'media.autoplay.default': 0, 'browser.download.folderList': 2,
    };
    fs.writeFileSync(path.join(profile, 'user.js'),
      Object.entries(prefs).map(([k, v]) => `user_pref(${JSON.stringify(k)}, ${JSON.stringify(v)});\n`).join(''));
    // (system access: the tests set preferences, as about:config does)
    const child = spawn(executable, ['--headless', '--marionette', '-remote-allow-system-access', '--no-remote',
      '--profile', profile, 'about:blank'],
      { stdio: ['ignore', 'ignore', 'pipe'], env: { ...process.env, MOZ_HEADLESS: '1' } });
    let stderr = '';
    child.stderr.on('data', (chunk) => { stderr += chunk; });
    const portFile = path.join(profile, 'MarionetteActivePort');
    const end = Date.now() + 60000;
    while (!fs.existsSync(portFile) || !fs.readFileSync(portFile, 'utf8').trim()) {
      if (Date.now() > end || child.exitCode !== null) throw new Error(`Firefox did not start Marionette: ${stderr}`);
      await new Promise((resolve) => setTimeout(resolve, 100));
    }
    const firefox = new Firefox(child, profile);
    await firefox.connect(Number(fs.readFileSync(portFile, 'utf8').trim()));
    await firefox.command('WebDriver:NewSession', { capabilities: { alwaysMatch: { acceptInsecureCerts: true } } });
    return firefox;
  }

  constructor(child, profile) {
    this.child = child;
    this.profile = profile;
    this.pending = new Map();
    this.nextId = 1;
    this.buffer = Buffer.alloc(0);
  }

  connect(port) {
    return new Promise((resolve, reject) => {
      this.socket = net.connect(port, '127.0.0.1');
      let greeted = false;
      this.socket.on('error', reject);
      this.socket.on('data', (data) => {
        this.buffer = Buffer.concat([this.buffer, data]);
        for (;;) {
          const colon = this.buffer.indexOf(':');
          if (colon < 0) return;
          const length = Number(this.buffer.subarray(0, colon).toString());
          if (this.buffer.length < colon + 1 + length) return;
          const message = JSON.parse(this.buffer.subarray(colon + 1, colon + 1 + length).toString());
          this.buffer = this.buffer.subarray(colon + 1 + length);
          if (!greeted) {
            greeted = true;
            resolve();
            continue;
          }
          const [, id, error, result] = message;
          const waiting = this.pending.get(id);
          this.pending.delete(id);
          if (waiting) error ? waiting.reject(new Error(`${error.error}: ${error.message}`)) : waiting.resolve(result);
        }
      });
    });
  }

  command(name, params = {}) {
    const id = this.nextId++;
    const text = JSON.stringify([0, id, name, params]);
    this.socket.write(`${Buffer.byteLength(text)}:${text}`);
    return new Promise((resolve, reject) => this.pending.set(id, { resolve, reject }));
  }

  goto(url) { return this.command('WebDriver:Navigate', { url }); }

  // Set a preference as about:config does (a string, number or boolean), or
  // put it back to its default (null).
  async setPref(name, value) {
    const kind = { string: 'String', number: 'Int', boolean: 'Bool' }[typeof value];
    const script = value === null ? 'Services.prefs.clearUserPref(arguments[0]);'
      : `Services.prefs.set${kind}Pref(arguments[0], arguments[1]);`;
    await this.command('Marionette:SetContext', { value: 'chrome' });
    try {
      await this.command('WebDriver:ExecuteScript', { script, args: [name, value] });
    } finally {
      await this.command('Marionette:SetContext', { value: 'content' });
    }
  }

  // Run a function in the page with arguments; its value (a promise's, awaited).
  async evaluate(fn, ...args) {
    const result = await this.command('WebDriver:ExecuteScript',
      { script: `return (${fn.toString()})(...arguments);`, args, scriptTimeout: 60000 });
    return result.value;
  }

  async waitFor(fn, arg, timeout = 30000) {
    const end = Date.now() + timeout;
    while (Date.now() < end) {
      if (await this.evaluate(fn, arg)) return;
      await new Promise((resolve) => setTimeout(resolve, 50));
    }
    throw new Error(`timed out waiting for ${fn}`);
  }

  // Scripts run in an iframe of the page from now on, or in the page again.
  async switchToFrame(selector) {
    const found = await this.command('WebDriver:FindElement', { using: 'css selector', value: selector });
    await this.command('WebDriver:SwitchToFrame', { element: found.value[ELEMENT] });
  }

  switchToParentFrame() { return this.command('WebDriver:SwitchToParentFrame'); }

  async click(selector) {
    const found = await this.command('WebDriver:FindElement', { using: 'css selector', value: selector });
    await this.command('WebDriver:ElementClick', { id: found.value[ELEMENT] });
  }

  // Keys as the Chromium tests write them: DOM key names ("Enter",
  // "Control+c") or text typed character by character.
  async typeKeys(keys) {
    for (const key of keys) {
      const strokes = [];
      if (key === 'Control+c') {
        strokes.push({ type: 'keyDown', value: KEYS.Control }, { type: 'keyDown', value: 'c' },
          { type: 'keyUp', value: 'c' }, { type: 'keyUp', value: KEYS.Control });
      } else {
        for (const character of key in KEYS ? [KEYS[key]] : [...key])
          strokes.push({ type: 'keyDown', value: character }, { type: 'keyUp', value: character });
      }
      await this.command('WebDriver:PerformActions', { actions: [{ type: 'key', id: 'keyboard', actions: strokes }] });
    }
    await this.command('WebDriver:ReleaseActions');
  }

  async close() {
    try {
      await Promise.race([this.command('Marionette:Quit'), new Promise((resolve) => setTimeout(resolve, 5000))]);
    } catch (e) { /* gone already */ }
    this.socket.destroy();
    if (this.child.exitCode === null) {
      const exited = new Promise((resolve) => this.child.once('exit', resolve));
      this.child.kill();
      await exited;
    }
    fs.rmSync(this.profile, { recursive: true, force: true });
  }
}

module.exports = { Firefox, firefoxPath };

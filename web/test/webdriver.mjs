// A W3C WebDriver client, as much of it as the page's test needs, over plain HTTP: for a browser
// that playwright-core cannot drive (WebKitGTK, through Debian's WebKitWebDriver).
import { spawn } from 'node:child_process';
import net from 'node:net';

const kElement = 'element-6066-11e4-a52e-4f735466cecf';
// The WebDriver key codes of the keys the test presses.
export const kKeys = { Enter: '\uE007', Esc: '\uE00C', Down: '\uE015', Up: '\uE013' };

function FreePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

export class WebDriver {
  // Starts `driver` on a free port and waits, at most `timeoutMs`, until it takes sessions.
  static async Start(driver, timeoutMs = 15000) {
    const port = await FreePort();
    const child = spawn(driver, [`--port=${port}`], { stdio: ['ignore', 'ignore', 'pipe'] });
    let stderr = '';
    child.stderr.on('data', (d) => { stderr += d; });
    const self = new WebDriver(`http://127.0.0.1:${port}`, child);
    const end = Date.now() + timeoutMs;
    for (;;) {
      if (child.exitCode !== null) throw new Error(`${driver} exited: ${stderr}`);
      try {
        if ((await self.Call('GET', '/status')).ready) return self;
      } catch {}
      if (Date.now() > end) {
        child.kill();
        throw new Error(`${driver} never became ready: ${stderr}`);
      }
      await new Promise((resolve) => setTimeout(resolve, 100));
    }
  }

  constructor(origin, child) {
    this.origin = origin;
    this.child = child;
    this.session = null;
  }

  async Call(method, path, body) {
    const response = await fetch(this.origin + path, {
      method,
      headers: { 'Content-Type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const json = await response.json();
    if (!response.ok) {
      throw new Error(`${method} ${path}: ${json.value?.error}: ${json.value?.message}`);
    }
    return json.value;
  }
  // A command of the session.
  In(method, path, body) { return this.Call(method, `/session/${this.session}${path}`, body); }

  async NewSession(capabilities) {
    const value = await this.Call('POST', '/session', { capabilities: { alwaysMatch: capabilities } });
    this.session = value.sessionId;
    return value.capabilities;
  }
  Go(url) { return this.In('POST', '/url', { url }); }
  // The script's value: `body` is a function body; its arguments are `args`.
  Run(body, ...args) { return this.In('POST', '/execute/sync', { script: body, args }); }
  // Polls the body's value every `pollMs` until it is truthy, at most `timeoutMs`.
  async WaitFor(body, what, timeoutMs = 15000, pollMs = 100) {
    const end = Date.now() + timeoutMs;
    for (;;) {
      const value = await this.Run(body);
      if (value) return value;
      if (Date.now() > end) throw new Error(`waited ${timeoutMs} ms for ${what}`);
      await new Promise((resolve) => setTimeout(resolve, pollMs));
    }
  }
  async Find(selector) {
    const found = await this.In('POST', '/element', { using: 'css selector', value: selector });
    return found[kElement];
  }
  async Click(selector) { await this.In('POST', `/element/${await this.Find(selector)}/click`, {}); }
  async Text(selector) { return this.In('GET', `/element/${await this.Find(selector)}/text`); }
  async Displayed(selector) {
    return this.In('GET', `/element/${await this.Find(selector)}/displayed`);
  }
  // A key pressed and released, through the browser's own keyboard input.
  Press(key) {
    return this.In('POST', '/actions', { actions: [{ type: 'key', id: 'keyboard', actions: [
      { type: 'keyDown', value: key }, { type: 'keyUp', value: key }] }] });
  }

  async Quit() {
    try {
      if (this.session) await this.In('DELETE', '');
    } finally {
      this.child.kill();
    }
  }
}

// A small client for WebDriver BiDi, to drive Debian's headless Firefox ESR:
// the browser started with a fresh profile and --remote-debugging-port 0,
// its address read from what it prints, JSON commands and events over node's
// WebSocket (node 20 gives it with --experimental-websocket). Nothing but
// node's own modules is needed.
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

const FIREFOX = '/usr/bin/firefox-esr';

// A quiet profile: nothing fetched from elsewhere, no first-run pages, and
// sound allowed without a gesture being checked by the browser's own policy.
const PREFS = {
    'app.normandy.enabled': false,
    'app.update.auto': false,
    'browser.shell.checkDefaultBrowser': false,
    'browser.startup.homepage_override.mstone': 'ignore',
    'datareporting.policy.dataSubmissionEnabled': false,
    'datareporting.healthreport.uploadEnabled': false,
    'extensions.update.enabled': false,
    'messaging-system.rsexperimentloader.enabled': false,
    'network.captive-portal-service.enabled': false,
    'network.connectivity-service.enabled': false,
    'services.settings.server': 'http://127.0.0.1:9/',
    'toolkit.telemetry.enabled': false,
    'media.autoplay.default': 0,
};

export class BidiBrowser {
    constructor(child, profileDir, socket) {
        this.child = child;
        this.profileDir = profileDir;
        this.socket = socket;
        this.nextId = 1;
        this.pending = new Map();
        this.listeners = new Set();
        socket.addEventListener('message', ({ data }) => {
            const message = JSON.parse(data);
            if (message.id !== undefined && this.pending.has(message.id)) {
                const waiter = this.pending.get(message.id);
                this.pending.delete(message.id);
                if (message.type === 'error') waiter.reject(new Error(`${waiter.method}: ${message.error}: ${message.message}`));
                else waiter.resolve(message.result);
                return;
            }
            if (message.type === 'event') for (const listener of [...this.listeners]) listener(message);
        });
    }

    send(method, params = {}) {
        const id = this.nextId++;
        return new Promise((resolve, reject) => {
            this.pending.set(id, { resolve, reject, method });
            this.socket.send(JSON.stringify({ id, method, params }));
        });
    }

    onEvent(handler) {
        this.listeners.add(handler);
        return () => this.listeners.delete(handler);
    }

    async close() {
        try {
            await Promise.race([this.send('browser.close'), new Promise((resolve) => setTimeout(resolve, 3000))]);
        } catch {
            // it is going already
        }
        const timer = setTimeout(() => this.child.kill('SIGKILL'), 5000);
        if (this.child.exitCode === null && this.child.signalCode === null) {
            await new Promise((resolve) => this.child.on('exit', resolve));
        }
        clearTimeout(timer);
        rmSync(this.profileDir, { recursive: true, force: true });
    }
}

// Starts headless Firefox with a fresh profile and a BiDi session.
export async function launchFirefox(extraPrefs = {}, env = process.env) {
    if (typeof WebSocket !== 'function') throw new Error('node has no WebSocket: run it with --experimental-websocket');
    const profileDir = mkdtempSync(join(tmpdir(), 'tallowmerrin-firefox-'));
    const prefs = { ...PREFS, ...extraPrefs };
    writeFileSync(join(profileDir, 'user.js'),
        Object.entries(prefs).map(([k, v]) => `user_pref(${JSON.stringify(k)}, ${JSON.stringify(v)});\n`).join(''));
    const child = spawn(FIREFOX, ['--headless', '--no-remote', '--remote-debugging-port', '0', '--profile', profileDir],
        { stdio: ['ignore', 'ignore', 'pipe'], env });
    let log = '';
    const address = await new Promise((resolve, reject) => {
        const timer = setTimeout(() => reject(new Error(`firefox did not start its BiDi server:\n${log}`)), 30000);
        child.stderr.on('data', (chunk) => {
            log += chunk;
            const found = /WebDriver BiDi listening on (ws:\/\/[^\s]+)/.exec(log);
            if (found) {
                clearTimeout(timer);
                resolve(found[1]);
            }
        });
        child.on('exit', (code) => {
            clearTimeout(timer);
            reject(new Error(`firefox ended (${code}):\n${log}`));
        });
    });
    child.stderr.on('data', () => {});
    const socket = new WebSocket(`${address}/session`);
    await new Promise((resolve, reject) => {
        socket.addEventListener('open', resolve, { once: true });
        socket.addEventListener('error', () => reject(new Error(`no BiDi connection to ${address}`)), { once: true });
    });
    const browser = new BidiBrowser(child, profileDir, socket);
    const { capabilities } = await browser.send('session.new', { capabilities: {} });
    browser.version = `Firefox ${capabilities.browserVersion}`;
    return browser;
}

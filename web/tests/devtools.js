// A small client for Chromium's DevTools protocol over --remote-debugging-pipe:
// JSON messages ended by a NUL byte, written to the browser's file descriptor
// 3 and read from its descriptor 4. No port is opened and nothing but Node's
// own modules is needed.
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

const CHROMIUM = '/usr/bin/chromium';

// The flags for a quiet, reproducible headless browser with a fresh profile:
// no network of its own (updates, sync, QUIC), no first-run pages.
function chromiumFlags(profileDir, extra) {
    const flags = [
        '--headless',
        '--disable-gpu',
        '--disable-quic',
        '--no-first-run',
        '--no-default-browser-check',
        '--disable-background-networking',
        '--disable-component-update',
        '--disable-sync',
        '--remote-debugging-pipe',
        `--user-data-dir=${profileDir}`,
        ...extra,
    ];
    // Chromium refuses to start its sandbox as root.
    if (process.getuid && process.getuid() === 0) flags.push('--no-sandbox');
    return flags;
}

export class Browser {
    constructor(child, profileDir) {
        this.child = child;
        this.profileDir = profileDir;
        this.nextId = 1;
        this.pending = new Map();
        this.listeners = new Set();
        this.log = '';
        let buffered = Buffer.alloc(0);
        child.stdio[4].on('data', (chunk) => {
            buffered = Buffer.concat([buffered, chunk]);
            for (let end; (end = buffered.indexOf(0)) >= 0; ) {
                const message = JSON.parse(buffered.subarray(0, end).toString('utf8'));
                buffered = buffered.subarray(end + 1);
                this.dispatch(message);
            }
        });
        child.stderr.on('data', (chunk) => {
            this.log += chunk.toString('utf8');
        });
        this.exited = new Promise((resolve) => child.on('exit', (code, signal) => resolve({ code, signal })));
        this.exited.then(({ code, signal }) => {
            for (const { reject, method } of this.pending.values()) {
                reject(new Error(`chromium exited (${signal ?? code}) before answering ${method}`));
            }
            this.pending.clear();
        });
    }

    dispatch(message) {
        if (message.id !== undefined) {
            const waiter = this.pending.get(message.id);
            if (!waiter) return;
            this.pending.delete(message.id);
            if (message.error) waiter.reject(new Error(`${waiter.method}: ${message.error.message}`));
            else waiter.resolve(message.result);
            return;
        }
        for (const listener of [...this.listeners]) listener(message);
    }

    // Sends a command, to the browser or to one attached target's session.
    send(method, params = {}, sessionId = undefined) {
        const id = this.nextId++;
        const message = { id, method, params };
        if (sessionId) message.sessionId = sessionId;
        return new Promise((resolve, reject) => {
            this.pending.set(id, { resolve, reject, method });
            this.child.stdio[3].write(JSON.stringify(message) + '\0');
        });
    }

    // Calls handler(message) for every event until the returned function is called.
    onEvent(handler) {
        this.listeners.add(handler);
        return () => this.listeners.delete(handler);
    }

    // The first event that satisfies matches(message), or an error after timeoutMs.
    waitForEvent(matches, timeoutMs, what) {
        return new Promise((resolve, reject) => {
            const timer = setTimeout(() => {
                stop();
                reject(new Error(`no ${what} within ${timeoutMs} ms`));
            }, timeoutMs);
            const stop = this.onEvent((message) => {
                if (!matches(message)) return;
                clearTimeout(timer);
                stop();
                resolve(message);
            });
        });
    }

    async close() {
        if (this.child.exitCode === null && this.child.signalCode === null) {
            this.send('Browser.close').catch(() => {});
            const timer = setTimeout(() => this.child.kill('SIGKILL'), 5000);
            await this.exited;
            clearTimeout(timer);
        }
        rmSync(this.profileDir, { recursive: true, force: true });
    }
}

// Starts headless Chromium with a fresh profile, ready for commands.
export async function launchChromium(extraFlags = []) {
    const profileDir = mkdtempSync(join(tmpdir(), 'tallowmerrin-chromium-'));
    const child = spawn(CHROMIUM, chromiumFlags(profileDir, extraFlags), {
        stdio: ['ignore', 'ignore', 'pipe', 'pipe', 'pipe'],
    });
    const browser = new Browser(child, profileDir);
    const started = await Promise.race([
        browser.send('Browser.getVersion').then((v) => ({ version: v })),
        browser.exited.then((e) => ({ exit: e })),
    ]);
    if (started.exit) {
        rmSync(profileDir, { recursive: true, force: true });
        throw new Error(`chromium did not start (${started.exit.signal ?? started.exit.code}):\n${browser.log}`);
    }
    browser.version = started.version;
    return browser;
}

// A page of its own in the browser, with a session attached to it (flat mode,
// so that events carry the session they belong to).
export async function openPage(browser) {
    const { targetId } = await browser.send('Target.createTarget', { url: 'about:blank' });
    const { sessionId } = await browser.send('Target.attachToTarget', { targetId, flatten: true });
    return { targetId, sessionId, send: (method, params) => browser.send(method, params, sessionId) };
}

// web/tools/serve.py over the built site (SITE_DIR): each file in the
// encoding the request accepts, its bytes those of the original once
// decoded, its type, and its cache headers.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { request } from 'node:http';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { brotliDecompressSync, gunzipSync } from 'node:zlib';

const siteDir = process.env.SITE_DIR;
const script = new URL('../tools/serve.py', import.meta.url).pathname;
let server = null;
let base = null;

before(async () => {
    assert.ok(siteDir, 'SITE_DIR names the built site');
    server = spawn('python3', ['-u', script, siteDir, '0', '--quiet'], { stdio: ['ignore', 'pipe', 'inherit'] });
    base = await new Promise((resolve, reject) => {
        let out = '';
        server.stdout.on('data', (chunk) => {
            out += chunk;
            const address = /http:\/\/[^/]+\//.exec(out);
            if (address) resolve(address[0]);
        });
        server.on('exit', (code) => reject(new Error(`serve.py ended (${code}): ${out}`)));
    });
});

after(() => server && server.kill());

function get(path, headers = {}) {
    return new Promise((resolve, reject) => {
        request(new URL(path, base), { headers }, (response) => {
            const chunks = [];
            response.on('data', (c) => chunks.push(c));
            response.on('end', () => resolve({ status: response.statusCode, headers: response.headers, body: Buffer.concat(chunks) }));
        }).on('error', reject).end();
    });
}

const decode = { br: brotliDecompressSync, gzip: gunzipSync, undefined: (b) => b };

test('each file in the encoding asked for, the original bytes once decoded, with its type', async () => {
    const cases = [
        // [path, Accept-Encoding, encoding sent, file, type]
        ['/', 'gzip, deflate, br', 'br', 'index.html', 'text/html; charset=utf-8'],
        ['/track.wasm', 'gzip', 'gzip', 'track.wasm', 'application/wasm'],
        ['/track.wasm', 'br;q=0, gzip;q=0.5', 'gzip', 'track.wasm', 'application/wasm'],
        ['/track.wasm', undefined, undefined, 'track.wasm', 'application/wasm'],
        ['/player.js', 'identity', undefined, 'player.js', 'text/javascript; charset=utf-8'],
        ['/player.css?v=1', 'br', 'br', 'player.css', 'text/css; charset=utf-8'],
    ];
    for (const [path, accept, encoding, file, type] of cases) {
        const response = await get(path, accept === undefined ? {} : { 'Accept-Encoding': accept });
        const what = `${path} with ${accept}`;
        assert.equal(response.status, 200, what);
        assert.equal(response.headers['content-encoding'], encoding, what);
        assert.equal(response.headers['content-type'], type, what);
        assert.equal(response.headers.vary, 'Accept-Encoding', what);
        assert.equal(Number(response.headers['content-length']), response.body.length, what);
        assert.ok(decode[encoding](response.body).equals(readFileSync(join(siteDir, file))), what);
    }
});

test('every file kept and revalidated on each load: unchanged ones answered 304', async () => {
    const page = await get('/index.html');
    assert.equal(page.headers['cache-control'], 'no-cache');
    const module = await get('/track.wasm');
    assert.equal(module.headers['cache-control'], 'no-cache');
    const again = await get('/track.wasm', { 'If-Modified-Since': module.headers['last-modified'] });
    assert.equal(again.status, 304);
    assert.equal(again.body.length, 0);
    const older = await get('/track.wasm', { 'If-Modified-Since': 'Thu, 01 Jan 1970 00:00:00 GMT' });
    assert.equal(older.status, 200);
});

test('no file that is not there, and the compressed forms only in place of their originals', async () => {
    assert.equal((await get('/missing.js')).status, 404);
    assert.equal((await get('/track.wasm.gz')).status, 404);
});

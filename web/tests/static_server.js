// A folder served on 127.0.0.1 by the project's static server (web/tools/serve.py:
// the precompressed files, the cache headers), on whichever port is free.
import { spawn } from 'node:child_process';

export function serveFolder(dir) {
    return new Promise((resolve, reject) => {
        const script = new URL('../tools/serve.py', import.meta.url).pathname;
        const server = spawn('python3', ['-u', script, dir, '0', '--quiet'], {
            stdio: ['ignore', 'pipe', 'pipe'],
        });
        let output = '';
        const timer = setTimeout(() => {
            server.kill();
            reject(new Error(`the static file server did not start:\n${output}`));
        }, 10000);
        server.on('error', (error) => {
            clearTimeout(timer);
            reject(new Error(`serve.py: ${error.message}`));
        });
        server.on('exit', (code) => {
            clearTimeout(timer);
            reject(new Error(`the static file server ended (${code}):\n${output}`));
        });
        server.stderr.on('data', () => {});  // one line a request
        server.stdout.on('data', (chunk) => {
            output += chunk;
            const port = /http:\/\/127\.0\.0\.1:(\d+)\//.exec(output);
            if (!port) return;
            clearTimeout(timer);
            server.removeAllListeners('exit');
            const stop = () => server.kill();
            process.on('exit', stop);  // however the caller ends
            resolve({ url: `http://127.0.0.1:${port[1]}/`, stop });
        });
    });
}

// A folder served on 127.0.0.1 by Python's plain static file server, as any
// static server would serve the page, on whichever port is free.
import { spawn } from 'node:child_process';

export function serveFolder(dir) {
    return new Promise((resolve, reject) => {
        const server = spawn('python3', ['-u', '-m', 'http.server', '--bind', '127.0.0.1', '--directory', dir, '0'], {
            stdio: ['ignore', 'pipe', 'pipe'],
        });
        let output = '';
        const timer = setTimeout(() => {
            server.kill();
            reject(new Error(`the static file server did not start:\n${output}`));
        }, 10000);
        server.on('error', (error) => {
            clearTimeout(timer);
            reject(new Error(`python3 -m http.server: ${error.message}`));
        });
        server.on('exit', (code) => {
            clearTimeout(timer);
            reject(new Error(`the static file server ended (${code}):\n${output}`));
        });
        server.stderr.on('data', () => {});  // one line a request
        server.stdout.on('data', (chunk) => {
            output += chunk;
            const port = /port (\d+)/.exec(output);
            if (!port) return;
            clearTimeout(timer);
            server.removeAllListeners('exit');
            const stop = () => server.kill();
            process.on('exit', stop);  // however the caller ends
            resolve({ url: `http://127.0.0.1:${port[1]}/`, stop });
        });
    });
}

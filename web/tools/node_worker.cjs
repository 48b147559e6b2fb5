// A render worker of the page (render_worker.js) in a thread of node: the
// few things of a Web Worker's global scope it uses, over worker_threads.
'use strict';
const { parentPort, workerData } = require('node:worker_threads');
const { join } = require('node:path');

globalThis.self = globalThis;
globalThis.importScripts = (file) => {
    globalThis.createTrackModule = require(join(workerData.siteDir, file));
};
self.postMessage = (message, transfer) => parentPort.postMessage(message, transfer);
parentPort.on('message', (data) => self.onmessage({ data }));
require(join(workerData.siteDir, 'render_worker.js'));

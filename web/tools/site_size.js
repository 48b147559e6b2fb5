// The size of the web page's files in the site folder: the originals, and
// the precompressed forms beside them that a server sends in their place.
// Usage: node site_size.js SITE_DIR [--write OUT.txt] [--readme README.md]
// Prints the sizes (and writes them to OUT.txt). With --readme, exits 1 when
// the README's line for make web gives other figures than these, in kB of
// 1,000 bytes, rounded.
import { readdirSync, readFileSync, statSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

const args = process.argv.slice(2);
const option = (name) => (args.indexOf(name) >= 0 ? args[args.indexOf(name) + 1] : null);
const siteDir = args[0];
if (!siteDir) {
    console.error('usage: node site_size.js SITE_DIR [--write OUT.txt] [--readme README.md]');
    process.exit(2);
}

const names = readdirSync(siteDir).filter((name) => !/\.(gz|br)$/.test(name)).sort();
const size = (path) => {
    try {
        return statSync(path).size;
    } catch {
        return null;
    }
};
let original = 0;
let gzip = 0;
let brotli = 0;
let allBrotli = true;
const lines = [];
for (const name of names) {
    const path = join(siteDir, name);
    const bytes = size(path);
    const gz = size(`${path}.gz`) ?? bytes;
    const br = size(`${path}.br`);
    if (br === null) allBrotli = false;
    original += bytes;
    gzip += gz;
    brotli += br ?? gz;
    lines.push(`  ${name.padEnd(22)} ${String(bytes).padStart(8)} bytes, ${String(gz).padStart(7)} gzip`
        + `${br === null ? '' : `, ${String(br).padStart(7)} brotli`}`);
}
const kB = (bytes) => Math.round(bytes / 1000);
const best = allBrotli ? brotli : gzip;
const summary = `${original} bytes in ${names.length} files; compressed, ${gzip} with gzip`
    + `${allBrotli ? `, ${brotli} with brotli` : ''}`;
const text = `The page's files: ${summary}\n${lines.join('\n')}\n`;
console.log(text.trimEnd());
if (option('--write')) writeFileSync(option('--write'), text);

if (option('--readme')) {
    const readme = readFileSync(option('--readme'), 'utf8');
    const line = /^make web .*$/m.exec(readme);
    const figures = line && /(\d+) kB, (\d+) kB compressed/.exec(line[0]);
    if (!figures) {
        console.error(`site_size: the README has no "make web ... N kB, M kB compressed" line`);
        process.exit(1);
    }
    const expected = [kB(original), kB(allBrotli ? brotli : gzip)];
    if (Number(figures[1]) !== expected[0] || Number(figures[2]) !== expected[1]) {
        console.error(`site_size: the README says ${figures[1]} kB, ${figures[2]} kB compressed; `
            + `the build measures ${expected[0]} kB, ${expected[1]} kB (${allBrotli ? 'brotli' : 'gzip'})`);
        process.exit(1);
    }
    console.log(`the README's figures are the build's: ${expected[0]} kB, ${expected[1]} kB compressed (${best} bytes)`);
}

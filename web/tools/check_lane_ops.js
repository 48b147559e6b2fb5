// Reads the disassembly of the SIMD128 level's code (the object files of
// float_math's and synth's simd128 level, whose functions keep their names;
// wabt's wasm-objdump) and fails when the vector code has gone back to
// working lane by lane, which costs the render 1.7 times its time while
// the bytes stay right:
//  - the lane mask, any-true and the float conversions must be SIMD128's own
//    instructions (i32x4.bitmask, v128.any_true, f32x4.demote_f64x2_zero,
//    f64x2.promote_low_f32x4);
//  - no vector is built a lane at a time (replace_lane);
//  - no double lane is narrowed to float on its own (f64x2.extract_lane
//    followed by f32.demote_f64);
//  - no loop starts by storing a vector to memory to walk its lanes.
// The generic level, the vector extensions alone, is left to the compiler.
// Usage: node check_lane_ops.js WASM_FILE... [--objdump PATH]
// Prints one line a rule; exits 1 when any fails.
import { execFileSync } from 'node:child_process';

const args = process.argv.slice(2);
const at = args.indexOf('--objdump');
const objdump = at >= 0 ? args[at + 1] : 'wasm-objdump';
const files = at >= 0 ? [...args.slice(0, at), ...args.slice(at + 2)] : args;
if (files.length === 0) {
    console.error('usage: node check_lane_ops.js WASM_FILE... [--objdump PATH]');
    process.exit(2);
}

let text = '';
for (const file of files) {
    try {
        text += execFileSync(objdump, ['-d', file], { encoding: 'utf8', maxBuffer: 1 << 28 });
    } catch (error) {
        console.error(`check_lane_ops: ${objdump} -d ${file} failed: ${error.message}`);
        process.exit(1);
    }
}
const wasm = files.join(' ');

// [{func, op}] in order: the instruction is what follows the '|' of a line.
const instructions = [];
let func = '?';
for (const line of text.split('\n')) {
    const header = /func\[(\d+)\](?: <(.*)>)?:/.exec(line);
    if (header) {
        func = header[2] ?? `func[${header[1]}]`;
        continue;
    }
    const bar = line.indexOf('|');
    if (bar < 0) continue;
    const op = line.slice(bar + 1).trim();
    if (op !== '') instructions.push({ func, op });
}

let failures = 0;
function rule(what, offenders) {
    const ok = offenders.length === 0;
    const where = [...new Set(offenders)].slice(0, 5).join('; ');
    console.log(`${ok ? 'ok' : 'FAIL'}: ${what}${ok ? '' : ` (${offenders.length}: ${where})`}`);
    if (!ok) ++failures;
}

if (instructions.length < 1000) {
    console.error(`check_lane_ops: ${instructions.length} instructions read from ${wasm}: not the track's vector code`);
    process.exit(1);
}
const name = (op) => op.split(' ')[0];
const counts = new Map();
for (const { op } of instructions) counts.set(name(op), (counts.get(name(op)) ?? 0) + 1);

for (const op of ['i32x4.bitmask', 'v128.any_true', 'f32x4.demote_f64x2_zero', 'f64x2.promote_low_f32x4']) {
    rule(`${op} is used (${counts.get(op) ?? 0} times)`, counts.has(op) ? [] : [op]);
}
rule('no vector is built a lane at a time',
    instructions.filter(({ op }) => /^[if](8x16|16x8|32x4|64x2)\.replace_lane/.test(op)).map((i) => i.func));

const narrowed = [];
const spilled = [];
instructions.forEach(({ func: f, op }, k) => {
    if (name(op) === 'f64x2.extract_lane'
        && instructions.slice(k + 1, k + 7).some((next) => next.op === 'f32.demote_f64')) {
        narrowed.push(f);
    }
    if (op === 'loop' && instructions.slice(k + 1, k + 5).some((next) => name(next.op) === 'v128.store')) {
        spilled.push(f);
    }
});
rule('no double lane is narrowed to float on its own', narrowed);
rule('no loop walks the lanes of a vector stored to memory', spilled);

if (failures > 0) console.error(`${failures} rule(s) of the module's vector code failed`);
process.exit(failures > 0 ? 1 : 0);

// What the browser checks print: one "ok:" or "FAIL:" line a check, and at
// the end how many failed, as the exit status says.
let failures = 0;

export function check(ok, what, detail = '') {
    console.log(`${ok ? 'ok' : 'FAIL'}: ${what}${detail ? ` (${detail})` : ''}`);
    if (!ok) ++failures;
    return ok;
}

export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Polls evaluate(expression) until it is truthy: its last value, or null
// after timeoutMs.
export async function pollUntil(evaluate, expression, timeoutMs) {
    const end = Date.now() + timeoutMs;
    for (;;) {
        const value = await evaluate(expression);
        if (value) return value;
        if (Date.now() > end) return null;
        await sleep(50);
    }
}

// Ends the check: status 1, with the count of failures, when any failed.
export function endChecks(what) {
    if (failures > 0) console.error(`${failures} check(s) of ${what} failed`);
    process.exit(failures > 0 ? 1 : 0);
}

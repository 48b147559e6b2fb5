// What the browser checks print: one "ok:" or "FAIL:" line a check, and at
// the end how many failed, as the exit status says.
let failures = 0;

export function check(ok, what, detail = '') {
    console.log(`${ok ? 'ok' : 'FAIL'}: ${what}${detail ? ` (${detail})` : ''}`);
    if (!ok) ++failures;
    return ok;
}

export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Ends the check: status 1, with the count of failures, when any failed.
export function endChecks(what) {
    if (failures > 0) console.error(`${failures} check(s) of ${what} failed`);
    process.exit(failures > 0 ? 1 : 0);
}

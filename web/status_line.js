// The playback status line of the terminal, for the page: elapsed and total
// time and a bar of 40 cells, "0:34 / 1:08 [#####---...] playing".

const BAR_CELLS = 40;

// m:ss of whole seconds.
export function clockText(ms) {
    const seconds = Math.floor(ms / 1000);
    return `${Math.floor(seconds / 60)}:${String(seconds % 60).padStart(2, '0')}`;
}

// The cells of BAR_CELLS that elapsedMs of trackMs fills, rounded down.
export function filledCells(elapsedMs, trackMs) {
    const shown = Math.min(Math.max(elapsedMs, 0), trackMs);
    return trackMs > 0 ? Math.floor((shown * BAR_CELLS) / trackMs) : 0;
}

// sound is false when the browser's audio output is not running.
export function statusLineText(elapsedMs, trackMs, sound) {
    const shown = Math.min(Math.max(elapsedMs, 0), trackMs);
    const filled = filledCells(elapsedMs, trackMs);
    const bar = '#'.repeat(filled) + '-'.repeat(BAR_CELLS - filled);
    return `${clockText(shown)} / ${clockText(trackMs)} [${bar}] ${sound ? 'playing' : 'no sound'}`;
}

// The same for a screen reader: "34 seconds of 1 minute 8 seconds".
export function spokenTime(elapsedMs, trackMs) {
    const spoken = (ms) => {
        const seconds = Math.floor(ms / 1000);
        const minutes = Math.floor(seconds / 60);
        const rest = seconds % 60;
        const parts = [];
        if (minutes > 0) parts.push(`${minutes} minute${minutes === 1 ? '' : 's'}`);
        if (rest > 0 || minutes === 0) parts.push(`${rest} second${rest === 1 ? '' : 's'}`);
        return parts.join(' ');
    };
    return `${spoken(Math.min(Math.max(elapsedMs, 0), trackMs))} of ${spoken(trackMs)}`;
}

// The player's words: the times, "0:34" beside the bar and "34 seconds of
// 1 minute 8 seconds" for a screen reader, the line that says what is going
// on, and the main button's text.

// m:ss of whole seconds.
export function clockText(ms) {
    const seconds = Math.floor(ms / 1000);
    return `${Math.floor(seconds / 60)}:${String(seconds % 60).padStart(2, '0')}`;
}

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

// What the line under the controls says in each state.
export function stateText(state, { percent = 0, position = '0:00', reason = '' } = {}) {
    switch (state) {
        case 'idle': return 'Ready. Play renders the track here, in your browser, and plays it.';
        case 'rendering': return `Rendering the first blocks… ${percent} %`;
        case 'playing': return 'Playing.';
        case 'paused': return `Paused at ${position}. Play resumes from there.`;
        case 'stopped': return position === '0:00' ? 'Stopped. Play plays the track from the start.'
            : `Stopped. Play plays it from ${position}.`;
        case 'finished': return 'Finished. Play again plays it from the start.';
        case 'failed': return `Failed: ${reason}`;
        case 'unsupported': return 'This browser cannot play the track here.';
        default: return '';
    }
}

// The text on the main button in each state.
export function playButtonText(state, canPlay = true) {
    if (!canPlay) return 'Render';
    if (state === 'playing' || state === 'rendering') return 'Pause';
    if (state === 'paused') return 'Resume';
    if (state === 'finished') return 'Play again';
    return 'Play';
}

// The player's times: "0:34" beside the bar, and the same for a screen
// reader, "34 seconds of 1 minute 8 seconds".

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

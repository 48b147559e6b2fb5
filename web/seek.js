// Where a listener's gesture moves the playback position to, in frames of
// the track: a point of the bar, a key, a media key's offset.

// Arrow keys move by this much; Page Up and Page Down by a tenth of the track.
export const STEP_SECONDS = 5;

const clamp = (frame, frames) => Math.max(0, Math.min(frames, Math.round(frame)));

// The frame under x of a bar that starts at left and is width wide.
export function frameAtPoint(x, left, width, frames) {
    if (!(width > 0)) return 0;
    return clamp(((x - left) / width) * frames, frames);
}

// The frame a key moves position to, or null for a key that does not seek.
export function frameForKey(key, position, frames, sampleRate) {
    const step = STEP_SECONDS * sampleRate;
    switch (key) {
        case 'ArrowLeft':
        case 'ArrowDown':
            return clamp(position - step, frames);
        case 'ArrowRight':
        case 'ArrowUp':
            return clamp(position + step, frames);
        case 'PageDown':
            return clamp(position - frames / 10, frames);
        case 'PageUp':
            return clamp(position + frames / 10, frames);
        case 'Home':
            return 0;
        case 'End':
            return frames;
        default:
            return null;
    }
}

// The frame of a time in seconds, as a media session's seekto gives it.
export function frameAtSeconds(seconds, frames, sampleRate) {
    return Number.isFinite(seconds) ? clamp(seconds * sampleRate, frames) : null;
}

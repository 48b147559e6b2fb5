// The player's audio worklet: plays the track's samples from a TrackQueue on
// the audio thread, block after block as the render hands them over, from
// wherever pause and seek leave the position. Its output is the file's own
// samples (the context runs at the track's rate), two channels.
//
// From the page, on its port: {type: 'init', frames}, {type: 'blocks', from,
// left, right}, {type: 'play'}, {type: 'pause'}, {type: 'seek', frame, id}.
// To the page: {type: 'position', position, playing, waiting, seek, time} a few
// dozen times a second and at every change, seek being the id of the last
// seek it has taken (a seek's target is the position from then on, its fade
// notwithstanding); {type: 'started', position, time}
// at the first frame it plays after play; {type: 'ended'} at the track's end.
import { TrackQueue } from './track_queue.js';

// A report every this many render quanta (128 frames each): 11.6 ms.
const REPORT_EVERY = 4;

class PlaybackProcessor extends AudioWorkletProcessor {
    constructor() {
        super();
        this.queue = null;
        this.quanta = 0;
        this.starting = false;
        this.wasPlaying = false;
        this.wasWaiting = false;
        this.seekId = 0;
        this.port.onmessage = ({ data }) => this.receive(data);
    }

    receive(data) {
        if (data.type === 'init') {
            this.queue = new TrackQueue(data.frames);
            return;
        }
        if (!this.queue) return;
        if (data.type === 'blocks') {
            this.queue.append(data.from, data.left, data.right);
        } else if (data.type === 'play') {
            this.queue.play();
            this.starting = true;
        } else if (data.type === 'pause') {
            this.queue.pause();
        } else if (data.type === 'seek') {
            this.queue.seek(data.frame);
            this.seekId = data.id || 0;
            this.starting = this.queue.playing;
        }
        this.report();
    }

    report() {
        const q = this.queue;
        const position = q.after && q.after.seek !== undefined ? q.after.seek : q.position;
        this.port.postMessage({ type: 'position', position, playing: q.playing, waiting: this.wasWaiting,
            seek: this.seekId, time: currentTime });
    }

    process(inputs, outputs) {
        const out = outputs[0];
        if (!this.queue || out.length < 2) return true;
        const from = this.queue.position;
        const { played, waiting, ended } = this.queue.render(out[0], out[1]);
        if (this.starting && played > 0) {
            this.starting = false;
            this.port.postMessage({ type: 'started', position: from, time: currentTime });
        }
        const changed = this.queue.playing !== this.wasPlaying || waiting !== this.wasWaiting;
        this.wasPlaying = this.queue.playing;
        this.wasWaiting = waiting;
        if (ended) {
            this.port.postMessage({ type: 'ended' });
            this.queue.ended = false;
        }
        if (changed || ++this.quanta % REPORT_EVERY === 0) this.report();
        return true;
    }
}

registerProcessor('tallowmerrin-playback', PlaybackProcessor);

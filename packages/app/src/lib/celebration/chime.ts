// A short rising arpeggio for a celebrated run, made on the spot with Web Audio (no sound file).

export const CHIME_NOTES = [523.25, 659.25, 783.99, 1046.5, 1318.51] as const; // C5 E5 G5 C6 E6
export const CHIME_STEP_S = 0.085;
const MASTER_END_S = CHIME_STEP_S * CHIME_NOTES.length + 0.9;
export const CHIME_CLOSE_MS = Math.ceil((CHIME_STEP_S * CHIME_NOTES.length + 1.1) * 1000);

type AudioContextCtor = new () => AudioContext;

export interface ChimeEnv {
  AudioContext?: AudioContextCtor;
  webkitAudioContext?: AudioContextCtor;
  setTimeout?: (fn: () => void, ms: number) => unknown;
}

export function playCelebrationChime(env: ChimeEnv = globalThis as unknown as ChimeEnv): void {
  try {
    const Ctor = env.AudioContext ?? env.webkitAudioContext;
    if (!Ctor) return;
    const ctx = new Ctor();
    void Promise.resolve(ctx.resume?.()).catch(() => {});
    const t0 = ctx.currentTime;
    const master = ctx.createGain();
    master.gain.setValueAtTime(0.0001, t0);
    master.gain.exponentialRampToValueAtTime(0.32, t0 + 0.04);
    master.gain.exponentialRampToValueAtTime(0.0001, t0 + MASTER_END_S);
    master.connect(ctx.destination);
    CHIME_NOTES.forEach((freq, i) => {
      const start = t0 + i * CHIME_STEP_S;
      const osc = ctx.createOscillator();
      const gain = ctx.createGain();
      osc.type = 'triangle';
      osc.frequency.setValueAtTime(freq, start);
      gain.gain.setValueAtTime(0.0001, start);
      gain.gain.exponentialRampToValueAtTime(0.6, start + 0.012);
      gain.gain.exponentialRampToValueAtTime(0.0001, start + 0.7);
      osc.connect(gain);
      gain.connect(master);
      osc.start(start);
      osc.stop(start + 0.75);
    });
    const later = env.setTimeout ?? globalThis.setTimeout;
    later(() => {
      void Promise.resolve(ctx.close?.()).catch(() => {});
    }, CHIME_CLOSE_MS);
  } catch {
    // No sound is no loss.
  }
}

// The Group Finder chime: two short sine tones, silenced by the sound setting.

export const SOUND_KEY = 'quellmir.sound.v1';

interface ToneContext {
  readonly currentTime: number;
  readonly state: string;
  readonly destination: AudioNode;
  resume(): Promise<void>;
  createOscillator(): OscillatorNode;
  createGain(): GainNode;
}

export interface ChimeEnv {
  /** The sound setting as stored; "off" silences. */
  readSetting(): string | null;
  /** A new audio context, or null when none can be made. */
  makeContext(): ToneContext | null;
}

const TONES: ReadonlyArray<readonly [hz: number, offsetS: number]> = [
  [880, 0],
  [1318.5, 0.13],
];

function browserEnv(): ChimeEnv {
  return {
    readSetting: () => {
      try {
        return localStorage.getItem(SOUND_KEY);
      } catch {
        return null;
      }
    },
    makeContext: () => {
      const w = globalThis as unknown as { AudioContext?: new () => ToneContext; webkitAudioContext?: new () => ToneContext };
      const Ctor = w.AudioContext ?? w.webkitAudioContext;
      return Ctor ? new Ctor() : null;
    },
  };
}

/** Made once per program: reads the setting once and the audio context on first use. */
export function makeChime(env: ChimeEnv = browserEnv()): () => void {
  const enabled = env.readSetting() !== 'off';
  let ctx: ToneContext | null | undefined;
  return () => {
    if (!enabled) return;
    try {
      if (ctx === undefined) ctx = env.makeContext();
    } catch {
      ctx = null;
    }
    if (!ctx) return;
    try {
      if (ctx.state === 'suspended') void ctx.resume().catch(() => undefined);
      for (const [hz, offset] of TONES) {
        const start = ctx.currentTime + offset;
        const osc = ctx.createOscillator();
        const gain = ctx.createGain();
        osc.type = 'sine';
        osc.frequency.value = hz;
        gain.gain.setValueAtTime(0.0001, start);
        gain.gain.exponentialRampToValueAtTime(0.22, start + 0.02);
        gain.gain.exponentialRampToValueAtTime(0.0001, start + 0.32);
        osc.connect(gain).connect(ctx.destination);
        osc.start(start);
        osc.stop(start + 0.34);
      }
    } catch {
      // A broken audio facility stays silent.
    }
  };
}

let pageChime: (() => void) | null = null;

/** The program's chime. */
export function playChime(): void {
  pageChime ??= makeChime();
  pageChime();
}

// Types of the <spark-show> element (spark-show.js).

/** The options as the show's worker read them from the attributes. */
export interface SparkShowOptions {
  /** The DOS clock word the show is seeded with, 0 to 65535; -1: the real clock. */
  seed: number;
  /** The show plays again instead of ending (the program's own `c`). */
  repeat: boolean;
  /** The show stops after this many frames; 0: no limit. */
  frames: number;
  look: 'exact' | 'crt' | 'long';
  /** A shared show's start, ms since 1970; null: a show of its own. */
  at: number | null;
  fps: number;
  /** The clock is measured against the web host the show's script came from (not clock=off). */
  clock: boolean;
  /** One screen of a wall of screens (the address's tile=CxR+X+Y): the box filled with its part. */
  tile: boolean;
}

/** The clock measured against the web host: its offset from this one and its bounds. */
export interface SparkShowClock {
  offsetMs?: number;
  uncertaintyMs?: number;
  roundTripMs?: number;
  note?: string;
  /** Why it could not be measured. */
  problem?: string;
}

/** The run's status, as of the worker's last answer. */
export interface SparkShowStatus {
  running: boolean;
  /** On the still that reduced motion starts on, until Play. */
  still: boolean;
  /** In view on a shown page: else the show stands still. */
  visible: boolean;
  /** Frames run, the last one shown or to be. */
  frames: number;
  presented: number;
  videoMode: number;
  clicks: number;
  /** Busy waits between frames: the finale's letters. */
  letterPauses: number;
  /** The program's exit status once it has ended; -1 till then, or when stopped. */
  exitStatus: number;
  keysWaiting: number;
  keysPushed: number;
  lastKey: number;
  keysDropped: number;
  soundOn: boolean;
  audioPeak: number;
  audioPlayed: number;
  /** The clock against the web host, once measured (or why not); null till then. */
  clock: SparkShowClock | null;
}

export interface SparkShowStats {
  frames: number;
  meanMs: number;
  medianMs: number;
  p95Ms: number;
  maxMs: number;
  presentMeanMs: number;
  firstFrameMs: number;
  workerMs: number;
}

export interface SparkShowEventMap extends HTMLElementEventMap {
  /** A run has begun: from the start, or by play() (not the still of reduced motion). */
  start: CustomEvent<{}>;
  /** The worker has read the options (the element's options and warnings are set). */
  options: CustomEvent<SparkShowOptions>;
  /** Frames have run: at most once a display tick, none while nothing runs. */
  frame: CustomEvent<{ frame: number }>;
  /** The finale has begun: its letters spell THE END. */
  finale: CustomEvent<{ frame: number }>;
  /** The show has ended or was stopped, or could not run on (`problem` says why). */
  end: CustomEvent<{ frame: number; exitStatus: number; problem?: string }>;
}

export declare class SparkShowElement extends HTMLElement {
  static readonly observedAttributes: string[];
  /** The options as the worker read them; null until it has. */
  readonly options: SparkShowOptions | null;
  /** One line for each option ignored, as the console had them. */
  readonly warnings: string[];
  /** The `muted` attribute. */
  muted: boolean;
  /** The graceful stop: the key that leads to the finale, THE END. */
  finale(): void;
  /** Ends the show now, on its last picture (Escape). */
  stop(): void;
  /** Plays the show from power-on: after its end, or from the still of reduced motion. */
  play(): void;
  /** A key for the show: a KeyboardEvent's code and key, with Ctrl (1) and Alt (2). */
  key(code: string, key: string, modifiers?: number): void;
  /** Whether the show takes that key (so that a page may keep it from the browser). */
  takesKey(code: string, key: string, modifiers?: number): boolean;
  status(): SparkShowStatus | null;
  stats(): SparkShowStats | null;
  /** The exact look's last picture as the EGA shows it, 640x350. */
  picture(): Promise<HTMLCanvasElement> | null;
  /** Resolves once the worker has taken all the element sent it. */
  settled(): Promise<void> | null;
  addEventListener<K extends keyof SparkShowEventMap>(
    type: K, listener: (this: SparkShowElement, event: SparkShowEventMap[K]) => unknown,
    options?: boolean | AddEventListenerOptions): void;
  addEventListener(type: string, listener: EventListenerOrEventListenerObject,
                   options?: boolean | AddEventListenerOptions): void;
}

/** The element's class as <spark-show>; undefined where there is no DOM. */
export declare const SparkShow: typeof SparkShowElement | undefined;

/** Defines the element under `name` (by default spark-show) unless it is defined; returns its class. */
export declare function defineSparkShow(name?: string): typeof SparkShowElement;

declare global {
  interface HTMLElementTagNameMap {
    'spark-show': SparkShowElement;
  }
}

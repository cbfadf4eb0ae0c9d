// A carved run's log kept as the bytes the native side handed over.

/** Its File is made only when something has to read the log as a file: making one of a large log is slow in some engines. */
export class HeldLog {
  #file: File | null = null;

  constructor(
    readonly name: string,
    readonly bytes: Uint8Array,
  ) {}

  get file(): File {
    this.#file ??= new File([this.bytes as BlobPart], this.name, { type: 'text/plain' });
    return this.#file;
  }
}

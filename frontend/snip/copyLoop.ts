// The snip editor's automatic copy: every finished edit puts a snapshot up, and one loop writes
// them to the clipboard one at a time, always the newest waiting one, so a slow clipboard sees
// at most the write under way plus the latest edit.
import { errorText } from "../platform/ipc";

export interface Snapshot {
  revision: number;
  rgba: Uint8Array;
  width: number;
  height: number;
}

export interface CopyLoopHooks {
  write(snapshot: Snapshot): Promise<void>;
  /** Called before each write (the editor's own clipboard change must not reopen the snip). */
  willCopy(): void;
  copyFailed(): void;
  /** The footer message: null clears it. Only the newest revision speaks. */
  message(text: string | null): void;
}

export class CopyLoop {
  private waiting: Snapshot | null = null;
  private running: Promise<void> | null = null;
  private newest = 0;

  constructor(private readonly hooks: CopyLoopHooks) {}

  /** The next revision number; a snapshot taken with it supersedes every older one. */
  nextRevision(): number {
    return ++this.newest;
  }

  /** Forgets a waiting snapshot (a new capture replaces the picture). */
  drop(): void {
    this.waiting = null;
  }

  push(snapshot: Snapshot): void {
    this.waiting = snapshot;
    if (this.running) return;
    this.running = this.loop().finally(() => {
      this.running = null;
    });
  }

  /** Settles once no copy is under way. */
  idle(): Promise<void> {
    return this.running ?? Promise.resolve();
  }

  private async loop(): Promise<void> {
    while (this.waiting) {
      const snapshot = this.waiting;
      this.waiting = null;
      this.hooks.willCopy();
      try {
        await this.hooks.write(snapshot);
        if (snapshot.revision === this.newest) this.hooks.message(null);
      } catch (e) {
        this.hooks.copyFailed();
        if (snapshot.revision === this.newest) this.hooks.message(`Couldn't update the clipboard: ${errorText(e)}`);
      }
    }
  }
}

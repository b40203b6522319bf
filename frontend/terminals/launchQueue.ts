// Launches of every pane go through one queue: a pane's shell is spawned at once, but the agent
// command lines are typed one after another, a second apart, so a restored board does not start
// six CLIs in the same instant.

/** True (or a throw) makes the next launch wait; false releases the queue at once. */
export type LaunchTask = () => boolean | Promise<boolean>;

export const LAUNCH_GAP_MS = 1_000;

let tail: Promise<void> = Promise.resolve();

const pause = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

export function queueLaunch(task: LaunchTask): Promise<void> {
  const run = tail.then(async () => {
    let wait = true;
    try {
      wait = (await task()) !== false;
    } catch {
      wait = true;
    }
    if (wait) await pause(LAUNCH_GAP_MS);
  });
  tail = run;
  return run;
}

/** Starts a fresh queue; for tests. */
export function resetLaunchQueueForTests(): void {
  tail = Promise.resolve();
}

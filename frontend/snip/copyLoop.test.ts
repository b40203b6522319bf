import { describe, expect, it } from "vitest";
import { CopyLoop, type Snapshot } from "./copyLoop";

function deferred() {
  let resolve!: () => void;
  let reject!: (e: unknown) => void;
  const promise = new Promise<void>((ok, bad) => ((resolve = ok), (reject = bad)));
  return { promise, resolve, reject };
}

function harness() {
  const writes: { revision: number; done: ReturnType<typeof deferred> }[] = [];
  const log: string[] = [];
  const loop = new CopyLoop({
    write: (s) => {
      const done = deferred();
      writes.push({ revision: s.revision, done });
      return done.promise;
    },
    willCopy: () => log.push("will"),
    copyFailed: () => log.push("failed"),
    message: (t) => log.push(`message ${t}`),
  });
  const snap = (): Snapshot => ({ revision: loop.nextRevision(), rgba: new Uint8Array(4), width: 1, height: 1 });
  const flush = () => new Promise((r) => setTimeout(r, 0));
  return { loop, writes, log, snap, flush };
}

describe("the snip copy loop", () => {
  it("writes the running snapshot and then only the newest of those that came meanwhile", async () => {
    const { loop, writes, log, snap, flush } = harness();
    loop.push(snap());
    loop.push(snap());
    loop.push(snap());
    await flush();
    expect(writes.map((w) => w.revision)).toEqual([1]);
    writes[0].done.resolve();
    await flush();
    expect(writes.map((w) => w.revision)).toEqual([1, 3]);
    writes[1].done.resolve();
    await loop.idle();
    expect(log).toEqual(["will", "will", "message null"]);
  });

  it("reports a failed write only for the newest edit", async () => {
    const { loop, writes, log, snap, flush } = harness();
    loop.push(snap());
    await flush();
    loop.push(snap());
    writes[0].done.reject("clipboard busy");
    await flush();
    expect(log).toEqual(["will", "failed", "will"]);
    writes[1].done.reject("clipboard busy");
    await loop.idle();
    expect(log.at(-1)).toBe("message Couldn't update the clipboard: clipboard busy");
    expect(log.filter((l) => l === "failed")).toHaveLength(2);
  });
});

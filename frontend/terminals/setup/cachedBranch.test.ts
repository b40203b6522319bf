import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { installFakeBridge, type FakeBridge } from "../../platform/fake-bridge";
import { BRANCH_CACHE_MS, cachedBranch, peekBranch, resetBranchCacheForTests } from "./cachedBranch";

let bridge: FakeBridge;
let answers: Record<string, () => unknown>;
let release: (() => void) | null;

beforeEach(() => {
  resetBranchCacheForTests();
  release = null;
  answers = {};
  bridge = installFakeBridge({
    git_branch: (args) => {
      const answer = answers[String(args.path)];
      return new Promise((ok, bad) => {
        release = () => {
          try {
            ok(answer());
          } catch (e) {
            bad(e);
          }
        };
      });
    },
  });
});
afterEach(() => bridge.uninstall());

const calls = () => bridge.calls.filter((c) => c.cmd === "git_branch").map((c) => c.args.path);
const tick = () => new Promise((r) => setTimeout(r, 0));

describe("cachedBranch", () => {
  it("shares one request among callers and keeps the answer for 30 s", async () => {
    answers["/w"] = () => "  main\n";
    let now = 1_000;
    const clock = () => now;
    const first = cachedBranch("/w", clock);
    const second = cachedBranch("/w", clock);
    await tick();
    expect(calls()).toEqual(["/w"]);
    expect(peekBranch("/w")).toBeUndefined();
    release!();
    expect(await first).toBe("main");
    expect(await second).toBe("main");
    expect(peekBranch("/w")).toBe("main");

    now += BRANCH_CACHE_MS - 1;
    expect(await cachedBranch("/w", clock)).toBe("main");
    expect(calls()).toHaveLength(1);

    now += 1;
    answers["/w"] = () => "dev";
    const fresh = cachedBranch("/w", clock);
    await tick();
    expect(calls()).toHaveLength(2);
    // The old answer stays visible while the new one is asked for.
    expect(peekBranch("/w")).toBe("main");
    release!();
    expect(await fresh).toBe("dev");
  });

  it.each([
    ["a blank answer", () => "   "],
    [
      "a failure",
      () => {
        throw "That path no longer exists.";
      },
    ],
    ["an answer that is not text", () => 42],
  ])("%s reads as no branch, and is kept too", async (_what, answer) => {
    answers["/x"] = answer;
    const pending = cachedBranch("/x");
    await tick();
    release!();
    expect(await pending).toBeNull();
    expect(peekBranch("/x")).toBeNull();
    expect(await cachedBranch("/x")).toBeNull();
    expect(calls()).toEqual(["/x"]);
  });

  it("keeps folders apart", async () => {
    answers["/a"] = () => "main";
    answers["/b"] = () => "feature";
    const a = cachedBranch("/a");
    await tick();
    const releaseA = release!;
    const b = cachedBranch("/b");
    await tick();
    release!();
    releaseA();
    expect([await a, await b]).toEqual(["main", "feature"]);
  });
});

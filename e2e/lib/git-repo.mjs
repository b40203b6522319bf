// A temporary git repository for a test, created with an identity of its own. No global or system
// git config of the machine's user reaches git: neither these runs nor the application's, which
// get `env` too.
import { execFileSync } from "node:child_process";
import { mkdtempSync, realpathSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";

/** Answers the repository's path, a `git(...args)` run in it, and the environment to launch with. */
export function gitRepo(home, prefix, extraEnv = {}) {
  const env = { GIT_CONFIG_GLOBAL: join(home, ".gitconfig"), GIT_CONFIG_NOSYSTEM: "1", LC_ALL: "C", ...extraEnv };
  const repo = realpathSync(mkdtempSync(join(tmpdir(), prefix)));
  const git = (...args) =>
    execFileSync("git", ["-C", repo, ...args], { env: { ...process.env, HOME: home, ...env }, encoding: "utf8" });
  git("init", "-q", "-b", "main");
  git("config", "user.name", "E2E Person");
  git("config", "user.email", "e2e@example.com");
  git("config", "commit.gpgsign", "false");
  return { repo, git, env };
}

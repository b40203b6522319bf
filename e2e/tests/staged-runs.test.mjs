// The Workflows engine's staged runs in the real application with the stand-in `claude`: a
// complex request goes through the architect, the builder and the reviewer as three CLI runs, and
// a Factory goal whose check fails twice runs pass after pass until the check passes, then posts
// "Loop is good"; a workflow building on an AI machine sends its builder's thinking and effort
// settings to the loopback model server. The views are not the subject here (their own suite
// drives them): the engine is reached through the providers' values in the mounted page.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import {
  mkdirSync,
  readFileSync,
  readdirSync,
  realpathSync,
  writeFileSync,
} from "node:fs";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";
import { launch, makeHome, ROOT } from "../lib/driver.mjs";
import { startModelServer, textReply } from "../lib/model-server.mjs";

const FAKE_CLAUDE = join(ROOT, "tests", "fixtures", "fakebin", "claude");
const STATE_KEY = "halvex.desktop.state.v1";

// Each stage's prompt is answered by its own section of one scenario.
const SPEC = [
  "## Objective",
  "Add a greeting file.",
  "## Decisions",
  "Plain text.",
  "## Files",
  "hello.txt",
  "## Behaviour",
  "It greets.",
  "## Edge cases",
  "None.",
  "## Do not change",
  "Other files.",
  "## Tests",
  "Read it back.",
  "## Acceptance",
  "The file exists.",
].join("\\n");
const SCENARIO = [
  "sleep 50",
  "when Write an implementation specification",
  `result Plan ready.\\n<halvex_spec>\\n${SPEC}\\n</halvex_spec>`,
  "when Review the implementation below.",
  "result Checked.\\n<halvex_review>\\nverdict: pass\\nsummary: The greeting is in place.\\n</halvex_review>",
  "when LOOP_STATUS:",
  "result Worked on it.\\nLOOP_STATUS: DONE",
  "otherwise",
  "result Built the greeting.",
].join("\n");

/**
 * Page source that finds the value of a mounted context provider having every member named in
 * its first argument and answers `use(value, ...rest)`.
 */
const provider = (use) => `(members, ...args) => {
  const use = (${use});
  const host = document.getElementById("root");
  const key = Object.keys(host).find((k) => k.startsWith("__reactContainer$"));
  // The container keeps the first root fiber; the committed tree hangs off its root's current.
  const stack = [host[key].stateNode.current];
  while (stack.length) {
    const f = stack.pop();
    const v = f.memoizedProps && f.memoizedProps.value;
    if (v && typeof v === "object" && members.every((m) => m.split(".").reduce((o, k) => o && o[k], v) !== undefined))
      return use(v, ...args);
    if (f.sibling) stack.push(f.sibling);
    if (f.child) stack.push(f.child);
  }
  return null;
}`;

const THREADS = ["state.threads", "actions.ask", "threadsFor"];
const LOOPS = ["loops", "actions.run", "loopsFor"];

function withProvider(s, members, use, ...args) {
  return s.run(provider(use), members, ...args);
}

function waitForProvider(s, members, use, timeout, ...args) {
  return s.waitFor(provider(use), { timeout, interval: 200 }, members, ...args);
}

// The fake CLI names each call's log by its process id, so the folder's order says nothing about
// when a call was made: a test tells its own calls apart by the names that were there before.
function callFiles(logDir) {
  return new Set(readdirSync(logDir).filter((f) => f.endsWith(".json")));
}

function calls(logDir, except = new Set()) {
  return [...callFiles(logDir)]
    .filter((f) => !except.has(f))
    .map((f) => JSON.parse(readFileSync(join(logDir, f), "utf8")))
    .filter((c) => c.stdin !== null);
}

describe("staged runs (application)", () => {
  let s;
  let home;
  let logDir;
  let project;
  let server;

  before(async () => {
    server = await startModelServer();
    await server.models({
      data: [{ id: "qwen3.8-27b" }, { id: "gpt-oss-20b" }],
    });
    home = makeHome();
    logDir = join(home, "claude-log");
    project = join(home, "demo");
    mkdirSync(project, { recursive: true });
    project = realpathSync(project);
    const git = (...a) =>
      execFileSync("git", a, { cwd: project, stdio: "ignore" });
    git("init", "-q");
    writeFileSync(join(project, "README"), "demo\n");
    git("add", ".");
    git("-c", "user.name=t", "-c", "user.email=t@t", "commit", "-qm", "start");
    const scenario = join(home, "staged.scenario");
    writeFileSync(scenario, `${SCENARIO}\n`);
    s = await launch({
      home,
      env: {
        HALVEX_CLAUDE_BIN: FAKE_CLAUDE,
        FAKE_CLAUDE_LOG: logDir,
        FAKE_CLAUDE_SCENARIO: scenario,
      },
    });
    await s.waitFor(
      (key) => (localStorage.getItem(key) ? true : null),
      {},
      STATE_KEY,
    );
    await s.run(
      (key, doc) => {
        localStorage.setItem(key, JSON.stringify(doc));
        location.reload();
      },
      STATE_KEY,
      {
        workspaces: [{ id: "ws_demo", name: "demo", path: project }],
        activeWorkspaceId: "ws_demo",
        settings: {
          appMode: "agents",
          machines: [
            {
              id: "machine_e2e",
              name: "box",
              endpoint: `${server.url}/v1/`,
              model: "qwen3.8-27b",
              modelOptions: { "gpt-oss-20b": { temperature: 0.4 } },
            },
          ],
          defaultMachineId: "machine_e2e",
        },
      },
    );
    await new Promise((r) => setTimeout(r, 500));
    await waitForProvider(s, LOOPS, (v) => v.loops.length === 0 || null, 15000);
  });

  after(async () => {
    await s?.close();
    await server?.stop();
  });

  it("runs a complex request through the architect, the builder and the reviewer", async () => {
    const threadId = await withProvider(s, THREADS, (v) => {
      const t = v.actions.createThread("ws_demo");
      window.__stagedAnswer = "pending";
      v.actions
        .ask(t.id, "Add a greeting file", "complex")
        .then((a) => (window.__stagedAnswer = a));
      return t.id;
    });
    const run = await waitForProvider(
      s,
      THREADS,
      (v, id) => {
        const t = v.state.threads.find((x) => x.id === id);
        return t &&
          t.orchestration &&
          t.orchestration.endedAt &&
          window.__stagedAnswer !== "pending"
          ? t
          : null;
      },
      60000,
      threadId,
    );
    assert.equal(await s.run(() => window.__stagedAnswer), null);
    assert.equal(run.status, "idle");
    assert.equal(run.orchestration.phase, "done");
    assert.equal(run.orchestration.level, "complex");
    assert.deepEqual(
      run.orchestration.legs.map((l) => [l.role, l.ok]),
      [
        ["architect", true],
        ["builder", true],
        ["reviewer", true],
      ],
    );
    assert.deepEqual(run.orchestration.reviews, [
      { verdict: "pass", summary: "The greeting is in place.", notes: [] },
    ]);
    assert.ok(
      run.orchestration.spec.startsWith("## Objective\nAdd a greeting file."),
    );
    assert.deepEqual(
      run.items.filter((i) => i.kind === "user").map((i) => i.text),
      [
        "Add a greeting file",
        "Building — implementing the specification",
        "Reviewing the change",
      ],
    );

    const cli = calls(logDir);
    assert.equal(cli.length, 3);
    const byStage = (text) => cli.find((c) => c.stdin.includes(text));
    const architect = byStage("Write an implementation specification");
    const builder = byStage("Implement the specification below.");
    const reviewer = byStage("Review the implementation below.");
    assert.deepEqual(architect.argv.slice(4, 6), ["--permission-mode", "plan"]);
    assert.deepEqual(builder.argv.slice(4, 6), [
      "--permission-mode",
      "acceptEdits",
    ]);
    assert.deepEqual(reviewer.argv.slice(4, 6), ["--permission-mode", "plan"]);
    assert.ok(!reviewer.argv.includes("--resume"), "the reviewer starts fresh");
    assert.ok(
      reviewer.stdin.includes(
        "<git_diff>\n(no diff — nothing was changed)\n</git_diff>",
      ),
      reviewer.stdin,
    );
    assert.equal(architect.cwd, project);
  });

  it("runs a Factory goal until its check passes and notifies", async () => {
    const earlier = callFiles(logDir);
    // Fails on its first two runs and passes on the third.
    const check =
      "n=$(cat .passes 2>/dev/null || echo 0); n=$((n+1)); echo $n > .passes; test $n -ge 3";
    const started = await withProvider(
      s,
      LOOPS,
      (v, command) => {
        const loop = v.actions.createLoop("ws_demo", {
          goal: "Make the check pass",
          check: command,
        });
        return v.actions
          .run(loop.id)
          .then((answer) => ({ id: loop.id, answer }));
      },
      check,
    );
    assert.equal(started.answer, null);
    const loop = await waitForProvider(
      s,
      LOOPS,
      (v, id) => {
        const l = v.loops.find((x) => x.id === id);
        return l && l.status !== "running" ? l : null;
      },
      60000,
      started.id,
    );
    assert.equal(loop.status, "passed");
    assert.equal(loop.note, "Good after 3 passes.");
    assert.deepEqual(
      loop.passes.map((p) => [p.n, p.verdict, p.checkOk]),
      [
        [1, "done", false],
        [2, "done", false],
        [3, "done", true],
      ],
    );
    assert.equal(readFileSync(join(project, ".passes"), "utf8").trim(), "3");

    const passes = calls(logDir, earlier);
    assert.equal(passes.length, 3);
    assert.ok(
      passes.some(
        (c) =>
          c.stdin.startsWith("You are running inside a Halvex loop") &&
          c.stdin.includes("This is pass 1 of up to 4."),
      ),
    );
    const second = passes.find((c) => c.stdin.startsWith("Pass 2 of up to 4."));
    assert.ok(second, "the second pass continues the session");
    assert.deepEqual(second.argv.slice(-2), ["--resume", "fake-sess-1"]);
    assert.ok(
      second.stdin.includes(
        "</check_output>\n\nThe check failed. Fix what it reports.",
      ),
      second.stdin,
    );

    const thread = await withProvider(
      s,
      THREADS,
      (v, id) => v.state.threads.find((t) => t.id === id),
      loop.threadId,
    );
    assert.deepEqual(
      thread.items.filter((i) => i.kind === "user").map((i) => i.text),
      ["Pass 1 of 4", "Pass 2 of 4", "Pass 3 of 4"],
    );
    assert.deepEqual(
      thread.items.filter((i) => i.kind === "proof").map((i) => i.ok),
      [false, false, true],
    );

    const note = await s.waitFor(
      (id) =>
        JSON.parse(localStorage.getItem("halvex.notifications") ?? "[]").find(
          (n) => n.id.startsWith(`loop:${id}:`),
        ) ?? null,
      { timeout: 10000 },
      started.id,
    );
    assert.equal(note.title, "Loop is good");
    assert.equal(
      note.body,
      "Make the check pass · demo — Good after 3 passes.",
    );
  });

  it("sends a machine builder's thinking and effort settings with its model requests", async () => {
    // One workflow per model kind: thinking off on the machine's default model, and high effort
    // on a model whose stored options the request carries as well.
    const rows = [
      { roles: { builder: { provider: "machine", thinking: false } } },
      {
        model: "gpt-oss-20b",
        roles: { builder: { provider: "machine", effort: "high" } },
      },
    ];
    const seen = [];
    for (const row of rows) {
      const before = (await server.requests()).length;
      await server.replies([textReply("Hello.")]);
      const threadId = await withProvider(
        s,
        THREADS,
        (v, fields) => {
          const agent = v.actions.saveAgent({
            projectId: "ws_demo",
            name: "On the box",
            engine: "local",
            ...fields,
          });
          const t = v.actions.createThread("ws_demo", { agentId: agent.id });
          window.__machineAnswer = "pending";
          v.actions
            .ask(t.id, "Say hello", "trivial")
            .then((a) => (window.__machineAnswer = a));
          return t.id;
        },
        row,
      );
      const run = await waitForProvider(
        s,
        THREADS,
        (v, id) => {
          const t = v.state.threads.find((x) => x.id === id);
          return t?.orchestration?.endedAt &&
            window.__machineAnswer !== "pending"
            ? t
            : null;
        },
        60000,
        threadId,
      );
      assert.equal(await s.run(() => window.__machineAnswer), null);
      assert.equal(run.orchestration.phase, "done", JSON.stringify(run));
      const chats = (await server.requests())
        .slice(before)
        .filter((r) => r.target.includes("/chat/completions"));
      assert.equal(chats.length, 1);
      const { model, temperature, reasoning_effort, chat_template_kwargs } =
        chats[0].body;
      seen.push({ model, temperature, reasoning_effort, chat_template_kwargs });
    }
    assert.deepEqual(seen, [
      {
        model: "qwen3.8-27b",
        temperature: undefined,
        reasoning_effort: undefined,
        chat_template_kwargs: { enable_thinking: false },
      },
      {
        model: "gpt-oss-20b",
        temperature: 0.4,
        reasoning_effort: "high",
        chat_template_kwargs: undefined,
      },
    ]);
  });
});

// The Workflows views in a real browser engine: a long transcript follows its newest item until
// the reader scrolls away, then stays put and offers the way back; the composer and the workflow
// editor are used from the keyboard alone.
import assert from "node:assert/strict";
import { describe, it } from "node:test";
import { pagesInChromium, STARTED_WINDOW } from "./harness.mjs";

const project = { id: "ws_a", name: "alpha", path: "/home/u/alpha", type: "terminal", compute: "local" };
const agent = { id: "ag_1", projectId: "ws_a", name: "Fixer", brief: "", permission: "acceptEdits", orchestration: "auto", hue: 200 };

function items(n) {
  return Array.from({ length: n }, (_, i) =>
    i % 2 === 0
      ? { id: `u${i}`, at: "", kind: "user", text: `Request ${i}` }
      : { id: `a${i}`, at: "", kind: "assistant", text: `Answer ${i}\n\nwith a second paragraph` },
  );
}

function thread(patch) {
  return {
    id: "th_1",
    projectId: "ws_a",
    agentId: "ag_1",
    title: "Long work",
    permission: "acceptEdits",
    status: "idle",
    unread: false,
    items: items(300),
    usage: { inputTokens: 0, outputTokens: 0, costUsd: 0, turns: 150 },
    createdAt: "2026-01-01T00:00:00.000Z",
    updatedAt: "2026-01-01T00:00:00.000Z",
    ...patch,
  };
}

function storage(t) {
  return {
    "halvex.desktop.state.v1": JSON.stringify({
      workspaces: [project],
      activeWorkspaceId: "ws_a",
      settings: { reopenLastWorkspace: true, appMode: "agents" },
    }),
    "halvex.desktop.threads.v1": JSON.stringify({
      threads: [t],
      agents: [agent],
      selectedAgentId: "ag_1",
      selectedThread: { "agent:ag_1": t.id },
    }),
  };
}

const answers = {
  ...STARTED_WINDOW,
  thread_active: { value: ["r1"] },
  thread_run: { value: null },
  thread_cancel: { value: true },
};

/** How far the transcript is from its bottom, in pixels. */
function gap(page) {
  return page.locator(".thread-transcript").evaluate((el) => el.scrollHeight - el.scrollTop - el.clientHeight);
}

function say(page, text) {
  return page.evaluate(
    (t) =>
      window.__halvexEmit("thread://event", {
        runId: "r1",
        kind: "line",
        line: { type: "assistant", message: { content: [{ type: "text", text: t }] } },
        ok: null,
        cancelled: null,
        error: null,
      }),
    text,
  );
}

describe("Workflows views in Chromium", () => {
  const open = pagesInChromium();

  it("follows a long transcript's newest item until the reader scrolls up, then offers Jump to latest", async () => {
    const { page } = await open({ answers, storage: storage(thread({ status: "running", runId: "r1" })) });
    const transcript = page.locator(".thread-transcript");
    await transcript.waitFor();
    await page.waitForFunction(() => document.querySelectorAll(".thread-transcript .thread-item").length === 300);
    assert.ok((await gap(page)) <= 1, "opens at the newest item");

    await say(page, "Streaming on");
    await page.getByText("Streaming on").waitFor();
    assert.ok((await gap(page)) <= 1, "follows what streams in");

    await transcript.evaluate((el) => el.scrollBy(0, -400));
    const jump = page.getByRole("button", { name: "Jump to latest" });
    await jump.waitFor();
    const top = await transcript.evaluate((el) => el.scrollTop);
    await say(page, "More while away");
    await page.getByText("More while away").waitFor();
    assert.equal(await transcript.evaluate((el) => el.scrollTop), top, "stays where the reader is");

    await jump.click();
    assert.ok((await gap(page)) <= 1);
    assert.equal(await jump.count(), 0);
    await page.close();
  });

  it("sends with Enter, breaks lines with Shift+Enter and stops with Escape", async () => {
    const { page, calls } = await open({
      answers,
      storage: storage(thread({ items: items(4), usage: { inputTokens: 0, outputTokens: 0, costUsd: 0, turns: 2 } })),
    });
    const box = page.getByLabel("Message");
    await box.click();
    await page.keyboard.type("First line");
    await page.keyboard.press("Shift+Enter");
    await page.keyboard.type("second line");
    assert.equal(await box.inputValue(), "First line\nsecond line");
    await page.keyboard.press("Enter");
    await page.waitForFunction(() => window.__halvexCalls.some((c) => c.cmd === "thread_run"));
    const run = (await calls()).find((c) => c.cmd === "thread_run");
    assert.match(run.args.args.prompt, /First line\nsecond line$/);
    await page.getByText("Esc to stop").waitFor();

    await box.press("Escape");
    await page.waitForFunction(() => window.__halvexCalls.some((c) => c.cmd === "thread_cancel"));
    await page.close();
  });

  it("fills the workflow editor from the keyboard and closes it with Escape", async () => {
    const { page } = await open({ answers, storage: storage(thread({ items: items(2) })) });
    await page.getByRole("button", { name: "New workflow", exact: true }).click();
    const dialog = page.getByRole("dialog", { name: "New workflow" });
    await dialog.waitFor();
    // The name field takes the focus; typing goes straight into it.
    await page.keyboard.type("Reviewer");
    assert.equal(await dialog.getByPlaceholder("alpha workflow").inputValue(), "Reviewer");
    await page.keyboard.press("Escape");
    await dialog.waitFor({ state: "detached" });

    await page.getByRole("button", { name: "Workflow options" }).click();
    await page.getByRole("menuitem", { name: "Edit workflow" }).click();
    const edit = page.getByRole("dialog", { name: "Edit workflow" });
    await edit.waitFor();
    assert.equal(await edit.getByPlaceholder("alpha workflow").inputValue(), "Fixer");
    await page.keyboard.press("Escape");
    await edit.waitFor({ state: "detached" });
    await page.close();
  });
});

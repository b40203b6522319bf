// The prompt library in the real application: a prompt written and saved in the library is typed
// into a real pane through the widget's paste, arriving exactly once and never run by itself; a
// two-line prompt reaches bash as one bracketed paste, so no line runs before the user's Enter.
import assert from "node:assert/strict";
import { existsSync, mkdtempSync, readFileSync, realpathSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";
import { launch, makeHome } from "../lib/driver.mjs";
import { oneBashPane, restoreState } from "../lib/app-state.mjs";
import { screenOf } from "../lib/screen.mjs";

const THREADS_KEY = "halvex.desktop.threads.v1";
const CONTROL = "\uE009";
const ENTER = "\uE007";

async function pressKeys(s, ...steps) {
  await s.command("POST", "/actions", {
    actions: [{ type: "key", id: "keyboard", actions: steps }],
  });
  await s.command("DELETE", "/actions");
}

async function element(s, selector) {
  await s.waitFor(
    (sel) => (document.querySelector(sel) ? true : null),
    {},
    selector,
  );
  const found = await s.command("POST", "/element", {
    using: "css selector",
    value: selector,
  });
  return Object.values(found)[0];
}

async function typeInto(s, selector, text) {
  await s.command("POST", `/element/${await element(s, selector)}/value`, {
    text,
  });
}

/** Clicks the first enabled button inside `scope` whose text is `text`. */
function clickButton(s, scope, text) {
  return s.waitFor(
    (sel, t) => {
      const b = [...document.querySelectorAll(`${sel} button`)].find(
        (e) => !e.disabled && e.textContent.trim() === t,
      );
      if (!b) return null;
      b.click();
      return true;
    },
    {},
    scope,
    text,
  );
}

/** Opens the prompt library the way a user does: Ctrl+K, then the palette's action. */
async function openPromptLibrary(s) {
  await pressKeys(
    s,
    { type: "keyDown", value: CONTROL },
    { type: "keyDown", value: "k" },
    { type: "keyUp", value: "k" },
    { type: "keyUp", value: CONTROL },
  );
  await typeInto(s, "input[aria-label='Search commands']", "prompt library");
  await s.waitFor(() =>
    document.querySelector(".palette-row.selected .palette-label")
      ?.textContent === "Open Prompt library"
      ? true
      : null,
  );
  await pressKeys(
    s,
    { type: "keyDown", value: ENTER },
    { type: "keyUp", value: ENTER },
  );
}

describe("prompt library (application)", () => {
  const home = makeHome();
  const project = realpathSync(
    mkdtempSync(join(tmpdir(), "halvex-e2e-prompts-")),
  );
  let s;
  let id;

  before(async () => {
    s = await launch({ home, env: { SHELL: "/bin/bash" } });
    await restoreState(
      s,
      oneBashPane({ id: "ws_p", name: "prompts", path: project }),
      {
        [THREADS_KEY]: {
          prompts: [
            {
              id: "pr_two",
              title: "Two lines",
              body: "touch ran-early\necho second-$((40+2))\n",
              projectId: null,
              createdAt: "2026-01-01T00:00:00.000Z",
            },
          ],
        },
      },
    );
    id = await s.waitFor(() => {
      const cell = document.querySelector(".grid-cell");
      return cell &&
        document.querySelector(".grid-cell.is-focused .xterm-helper-textarea")
        ? cell.getAttribute("data-terminal-id")
        : null;
    });
    await screenOf(s, id, (text) => /[$#] *$/.test(text.trimEnd()));
  });
  after(async () => s?.close());

  it("types a prompt saved in the library into a pane running cat, exactly once", async () => {
    await typeInto(
      s,
      ".grid-cell.is-focused .xterm-helper-textarea",
      "cat > out.txt\n",
    );
    await screenOf(s, id, (text) => text.includes("cat > out.txt"));

    await openPromptLibrary(s);

    await clickButton(s, ".modal-header", "New prompt");
    await typeInto(s, "input[placeholder='Untitled prompt']", "Checks");
    await typeInto(
      s,
      "textarea[placeholder='What should the agent do?']",
      "Run the checks, then stop.",
    );
    // Keys reach the page one by one; save only once all of them have arrived.
    await s.waitFor(() =>
      document.querySelector(
        "textarea[placeholder='What should the agent do?']",
      )?.value === "Run the checks, then stop." &&
      document.querySelector("input[placeholder='Untitled prompt']")?.value ===
        "Checks"
        ? true
        : null,
    );
    await clickButton(s, ".pl-editor", "Save prompt");
    const saved = await s.waitFor(
      (key) => {
        const doc = JSON.parse(localStorage.getItem(key) ?? "{}");
        return doc.prompts?.find((p) => p.title === "Checks") ?? null;
      },
      {},
      THREADS_KEY,
    );
    assert.equal(saved.body, "Run the checks, then stop.");
    await clickButton(s, ".pl-editor", "Insert into terminal");
    await s.waitFor(() => (document.querySelector(".pl-editor") ? null : true));

    // The focus went back to the pane: Enter and Ctrl+D end cat's input there.
    await s.waitFor(() =>
      document.activeElement?.classList.contains("xterm-helper-textarea")
        ? true
        : null,
    );
    await typeInto(
      s,
      ".grid-cell.is-focused .xterm-helper-textarea",
      "\n\uE009d\uE000",
    );
    await screenOf(s, id, (text) => /[$#]$/.test(text.trimEnd()));
    assert.equal(
      readFileSync(join(project, "out.txt"), "utf8"),
      "Run the checks, then stop.\n",
    );
  });

  it("hands bash a two-line prompt as one paste that runs only on Enter", async () => {
    await pressKeys(
      s,
      { type: "keyDown", value: CONTROL },
      { type: "keyDown", value: "k" },
      { type: "keyUp", value: "k" },
      { type: "keyUp", value: CONTROL },
    );
    await typeInto(s, "input[aria-label='Search commands']", "two lines");
    const detail = await s.waitFor(() => {
      const row = document.querySelector(".palette-row.selected");
      return row?.querySelector(".palette-label")?.textContent === "Two lines"
        ? row.querySelector(".palette-detail")?.textContent
        : null;
    });
    assert.equal(detail, "Type into terminal");
    await pressKeys(
      s,
      { type: "keyDown", value: ENTER },
      { type: "keyUp", value: ENTER },
    );

    // bash draws the second line once it has read the whole paste; a first line sent with a
    // plain Enter would have run before that.
    await screenOf(s, id, (text) => text.includes("echo second-$((40+2))"));
    assert.equal(existsSync(join(project, "ran-early")), false);

    await s.waitFor(() =>
      document.activeElement?.classList.contains("xterm-helper-textarea")
        ? true
        : null,
    );
    await typeInto(s, ".grid-cell.is-focused .xterm-helper-textarea", "\n");
    await screenOf(s, id, (text) =>
      text.split("\n").some((line) => line.trim() === "second-42"),
    );
    assert.equal(existsSync(join(project, "ran-early")), true);
  });
});

describe("prompt library with a full storage (application)", () => {
  const home = makeHome();
  const project = realpathSync(
    mkdtempSync(join(tmpdir(), "halvex-e2e-prompts-full-")),
  );
  let s;

  before(async () => {
    s = await launch({ home, env: { SHELL: "/bin/bash" } });
    await restoreState(
      s,
      oneBashPane({ id: "ws_f", name: "full", path: project }),
      {
        [THREADS_KEY]: {
          prompts: [
            {
              id: "pr_kept",
              title: "Kept",
              body: "stored before the storage filled up",
              projectId: null,
              createdAt: "2026-01-01T00:00:00.000Z",
            },
          ],
        },
      },
    );
    await s.waitFor(() => (document.querySelector(".grid-cell") ? true : null));
  });
  after(async () => s?.close());

  it("tells the user a prompt could not be saved, and a restart shows what was stored", async () => {
    // Another key takes all but a little of the storage's room.
    const room = await s.run(() => {
      let lo = 0;
      let hi = 12_000_000;
      while (hi - lo > 64) {
        const mid = Math.floor((lo + hi) / 2);
        try {
          localStorage.setItem("e2e.filler", "f".repeat(mid));
          lo = mid;
        } catch {
          hi = mid;
        }
      }
      localStorage.setItem("e2e.filler", "f".repeat(Math.max(0, lo - 200)));
      return lo;
    });
    assert.ok(room > 0);
    const storedState = await s.run(() =>
      localStorage.getItem("halvex.desktop.state.v1"),
    );

    await openPromptLibrary(s);
    await clickButton(s, ".modal-header", "New prompt");
    const body = "Refactor the parser. ".repeat(30).trim();
    await typeInto(s, "input[placeholder='Untitled prompt']", "Too big");
    await typeInto(
      s,
      "textarea[placeholder='What should the agent do?']",
      body,
    );
    await s.waitFor(
      (b) =>
        document.querySelector(
          "textarea[placeholder='What should the agent do?']",
        )?.value === b
          ? true
          : null,
      {},
      body,
    );
    await clickButton(s, ".pl-editor", "Save prompt");
    const notice = await s.waitFor(() => {
      const toast = [...document.querySelectorAll(".toast-error")].find((t) =>
        t.textContent.startsWith("Couldn't save your workflows"),
      );
      return toast ? toast.textContent : null;
    });
    assert.equal(
      notice,
      "Couldn't save your workflows, conversations and saved prompts: the app's storage is full or unavailable, so recent changes will be gone after a restart. Delete saved prompts or old conversations to make room.",
    );
    const stored = await s.run(
      (key) =>
        JSON.parse(localStorage.getItem(key)).prompts.map((p) => p.title),
      THREADS_KEY,
    );
    assert.deepEqual(stored, ["Kept"]);
    assert.equal(
      await s.run(() => localStorage.getItem("halvex.desktop.state.v1")),
      storedState,
    );

    // After a restart the library holds what was stored, and the board is back.
    await s.run(() => {
      window.__halvexBeforeReload = true;
      location.reload();
    });
    await s.waitFor(() =>
      !window.__halvexBeforeReload &&
      window.__HALVEX_IPC__ &&
      document.querySelector(".grid-cell")
        ? true
        : null,
    );
    await openPromptLibrary(s);
    const titles = await s.waitFor(() => {
      const editor = document.querySelector(".pl-editor");
      const title = document.querySelector(
        "input[placeholder='Untitled prompt']",
      );
      return editor && title ? title.value : null;
    });
    assert.equal(titles, "Kept");
  });
});

// The terminal board in the real application: a bash pane that runs what is typed into its widget,
// the cell actions, and a board restored after a restart with its claude pane resuming its own
// conversation (a stand-in claude on PATH).
import assert from "node:assert/strict";
import { mkdtempSync, readdirSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";
import { restoreState } from "../lib/app-state.mjs";
import { screenOf, widgetNumbers, widgetRows } from "../lib/screen.mjs";
import { InvokeError, ROOT, launch, makeHome } from "../lib/driver.mjs";

const FAKEBIN = join(ROOT, "tests", "fixtures", "fakebin");
const env = { PATH: `${FAKEBIN}:/usr/bin:/bin`, SHELL: "/bin/bash" };
const leaf = { kind: "leaf" };

/** Whether the native terminal commands are part of this build. */
async function terminalsAvailable(s) {
  try {
    await s.invoke("terminal_kill", { id: "term_probe" });
    return true;
  } catch (e) {
    if (
      e instanceof InvokeError &&
      e.message === "terminal_kill is not available yet."
    )
      return false;
    throw e;
  }
}

/** Stores a board for one project and reloads the page, which restores it. */
async function openBoard(s, project, terminals, layout = leaf) {
  await restoreState(s, {
    workspaces: [{ id: "ws_e2e", name: "e2e", path: project }],
    activeWorkspaceId: "ws_e2e",
    settings: { reopenLastWorkspace: true, resumeAgentSessions: true },
    workspaceBoards: { ws_e2e: { layout, terminals } },
  });
}

function cellIds(s) {
  return s.run(() =>
    [...document.querySelectorAll(".grid-cell")].map((c) =>
      c.getAttribute("data-terminal-id"),
    ),
  );
}

/** The WebDriver reference of the focused pane's terminal input. */
async function focusedTextarea(s) {
  await s.waitFor(() => (document.querySelector(".grid-cell.is-focused .xterm-helper-textarea") ? true : null));
  const found = await s.command("POST", "/element", { using: "css selector", value: ".grid-cell.is-focused .xterm-helper-textarea" });
  return Object.values(found)[0];
}

/**
 * Opens a board of one bash pane (no start-up files), waits for its prompt and answers the pane's
 * id with the WebDriver reference of its terminal input.
 */
async function openBashPane(s, project, slotId) {
  await openBoard(s, project, [{ name: "bash", slotId, shell: "/bin/bash", shellArgs: ["--norc", "--noprofile"] }]);
  const [id] = await s.waitFor(async () => {
    const ids = [...document.querySelectorAll(".grid-cell")].map((c) => c.getAttribute("data-terminal-id"));
    return ids.length === 1 && document.querySelector(".xterm-helper-textarea") ? ids : null;
  });
  await screenOf(s, id, (text) => text.trim() !== "");
  return { id, ref: await focusedTextarea(s) };
}

function isAlive(pid) {
  try {
    process.kill(pid, 0);
    return true;
  } catch {
    return false;
  }
}

async function clickCellButton(s, id, label) {
  await s.run(
    (id, label) => {
      const cell = [...document.querySelectorAll(".grid-cell")].find(
        (c) => c.getAttribute("data-terminal-id") === id,
      );
      cell.querySelector(`button[aria-label="${label}"]`).click();
    },
    id,
    label,
  );
}

describe("terminal board", () => {
  const home = makeHome();
  const project = mkdtempSync(join(tmpdir(), "halvex-e2e-project-"));
  let s;
  let available = true;

  before(async () => {
    s = await launch({ home, env });
    available = await terminalsAvailable(s);
  });
  after(async () => s?.close());

  it("runs what is typed into a bash pane's widget", async (t) => {
    if (!available)
      return t.skip("the native terminal commands are not in this build");
    const { id, ref } = await openBashPane(s, project, "slot_a");
    await s.command("POST", `/element/${ref}/value`, { text: "echo hi\n" });
    await screenOf(s, id, (text) =>
      text.split("\n").some((line) => line.trimEnd() === "hi"),
    );
  });

  it("closes the cheat sheet with Escape while the terminal has the focus", async (t) => {
    if (!available) return t.skip("the native terminal commands are not in this build");
    const sheet = () => document.querySelector('[role="dialog"][aria-label="Keyboard shortcuts"]') !== null;
    const ref = await focusedTextarea(s);
    // Ctrl+H held as a chord, then released.
    await s.command("POST", `/element/${ref}/value`, { text: "\uE009h\uE000" });
    await s.waitFor(() => (document.querySelector('[role="dialog"][aria-label="Keyboard shortcuts"]') ? true : null));
    assert.equal(await s.run(() => document.activeElement?.classList.contains("xterm-helper-textarea")), true);
    await s.command("POST", `/element/${ref}/value`, { text: "\uE00C" });
    await s.waitFor(() => (document.querySelector('[role="dialog"][aria-label="Keyboard shortcuts"]') ? null : true));
    assert.equal(await s.run(sheet), false);
  });

  it("ends the shells of a page that reloads, so none runs without a pane", async (t) => {
    if (!available) return t.skip("the native terminal commands are not in this build");
    const [id] = await cellIds(s);
    const ref = await focusedTextarea(s);
    await s.command("POST", `/element/${ref}/value`, { text: "echo shell=$$\n" });
    const screen = await screenOf(s, id, (text) => /shell=\d+/.test(text));
    const pid = Number(/shell=(\d+)/.exec(screen)[1]);
    assert.ok(isAlive(pid));
    await s.run(() => location.reload());
    await new Promise((r) => setTimeout(r, 500));
    await s.waitFor(() => (window.__HALVEX_IPC__ && document.querySelectorAll(".grid-cell").length === 1 ? true : null));
    const deadline = Date.now() + 10000;
    while (isAlive(pid) && Date.now() < deadline) await new Promise((r) => setTimeout(r, 50));
    assert.equal(isAlive(pid), false, "the old page's shell still runs");
    await assert.rejects(s.invoke("terminal_snapshot", { id, maxRows: 0 }), InvokeError);
    // The reloaded board runs its own shell.
    const [fresh] = await cellIds(s);
    assert.notEqual(fresh, id);
    await screenOf(s, fresh, (text) => text.trim() !== "");
  });

  it("never names a pane after a password typed into it", async (t) => {
    if (!available)
      return t.skip("the native terminal commands are not in this build");
    const { id, ref } = await openBashPane(s, project, "slot_p");
    await s.command("POST", `/element/${ref}/value`, {
      text: "read -s -p pw: secret; echo read-done\uE007",
    });
    await screenOf(s, id, (text) => text.trimEnd().endsWith("pw:"));
    await new Promise((r) => setTimeout(r, 300));
    await s.command("POST", `/element/${ref}/value`, {
      text: "hunter2 is my password\uE007",
    });
    // Nothing typed shows: the line ends where the prompt did.
    await screenOf(s, id, (text) =>
      text.split("\n").some((line) => line.trimEnd() === "pw:read-done"),
    );
    const name = await s.waitFor(
      (id) => {
        const cell = [...document.querySelectorAll(".grid-cell")].find(
          (c) => c.getAttribute("data-terminal-id") === id,
        );
        const text = cell?.querySelector(".cell-name")?.textContent ?? "";
        return text.startsWith("Read -s") ? text : null;
      },
      {},
      id,
    );
    assert.ok(!name.includes("hunter2"), name);
    const stored = await s.run(() => JSON.stringify({ ...localStorage }));
    assert.ok(
      !stored.includes("hunter2"),
      "the password is in the page's storage",
    );
  });

  // A flood of output reaches the widget whole and to its last line without anyone typing: the
  // page acknowledges what its widget took and the session waits for it instead of the page
  // piling up (and dropping) writes.
  it("shows a flood of output to its last line, losing nothing", async (t) => {
    if (!available)
      return t.skip("the native terminal commands are not in this build");
    const rows = 400_000;
    writeFileSync(
      join(project, "big.txt"),
      Array.from(
        { length: rows },
        (_, i) => `row ${i + 1} ${"x".repeat(32)}\n`,
      ).join(""),
    );
    const { id, ref } = await openBashPane(s, project, "slot_a");
    const floods = [
      { command: "seq 1 2000000", pattern: /^(\d+)$/, last: 2_000_000 },
      { command: "cat big.txt", pattern: /^row (\d+) x+$/, last: rows },
    ];
    for (const flood of floods) {
      await s.command("POST", `/element/${ref}/value`, {
        text: `clear; ${flood.command}\n`,
      });
      const deadline = Date.now() + 300_000;
      let seen = null;
      while (Date.now() < deadline) {
        seen = await widgetNumbers(s, id, flood.pattern);
        if (seen?.last === flood.last) break;
        await new Promise((r) => setTimeout(r, 500));
      }
      assert.equal(
        seen?.last,
        flood.last,
        `${flood.command}: the widget stopped at ${JSON.stringify(seen)}`,
      );
      assert.equal(
        seen.gaps,
        0,
        `${flood.command}: output was lost on the way: ${JSON.stringify(seen)}`,
      );
      // The scrollback is full of consecutive lines, all but the prompt's row and at most a row
      // of the command line.
      assert.equal(
        seen.length,
        seen.scrollback + seen.rows,
        JSON.stringify(seen),
      );
      assert.ok(
        seen.count >= seen.length - 2,
        `${flood.command}: ${JSON.stringify(seen)}`,
      );
    }
  });

  it("wraps a line wider than the pane onto the rows below, every character kept", async (t) => {
    if (!available)
      return t.skip("the native terminal commands are not in this build");
    const { id, ref } = await openBashPane(s, project, "slot_a");
    // 401 narrow characters, then 120 wide ones: over four rows of any pane, and whatever its
    // width, a row the wide ones reach has one cell left at its end, where a wide one does not
    // fit and starts the next row instead. Then a short line after it.
    const line = `${"w".repeat(401)}${"中".repeat(120)}`;
    await s.command("POST", `/element/${ref}/value`, {
      text: "clear; printf 'w%.0s' $(seq 401); printf '中%.0s' $(seq 120); echo; echo after\n",
    });
    let seen = null;
    for (const deadline = Date.now() + 15000; Date.now() < deadline; ) {
      seen = await widgetRows(s, id);
      if (seen?.rows.some((r) => r.text === "after")) break;
      await new Promise((r) => setTimeout(r, 100));
    }
    assert.ok(
      seen?.rows.some((r) => r.text === "after"),
      `the output never ended: ${JSON.stringify(seen?.rows.map((r) => r.text))}`,
    );
    const start = seen.rows.findIndex((r) => r.text.startsWith("www"));
    assert.ok(start >= 0, JSON.stringify(seen.rows.map((r) => r.text)));
    let end = start + 1;
    while (seen.rows[end]?.wrapped) end += 1;
    const rows = seen.rows.slice(start, end).map((r) => r.text);
    assert.ok(rows.length >= 4, `the line took ${rows.length} rows: ${JSON.stringify(rows)}`);
    assert.equal(rows.join(""), line, JSON.stringify(rows));
    assert.equal(seen.rows[end].text, "after");
    assert.ok(seen.rowPrinter, "the widget prints through xterm.js's own print");
  });

  it("types into the pane clicked while another pane floods", async (t) => {
    if (!available)
      return t.skip("the native terminal commands are not in this build");
    const bash = (slotId) => ({ name: "bash", slotId, shell: "/bin/bash", shellArgs: ["--norc", "--noprofile"] });
    await openBoard(s, project, [bash("slot_a"), bash("slot_b")], {
      kind: "split",
      dir: "col",
      sizes: [0.5, 0.5],
      children: [leaf, leaf],
    });
    const ids = await s.waitFor(() => {
      const cells = [...document.querySelectorAll(".grid-cell")];
      return cells.length === 2 && cells.every((c) => c.querySelector(".xterm-helper-textarea"))
        ? cells.map((c) => c.getAttribute("data-terminal-id"))
        : null;
    });
    const [flooding, typed] = ids;
    for (const id of ids) await screenOf(s, id, (text) => text.includes("$") || text.includes("#"));
    const find = async (css) => Object.values(await s.command("POST", "/element", { using: "css selector", value: css }))[0];
    const cell = (id) => `.grid-cell[data-terminal-id="${id}"]`;
    await s.command("POST", `/element/${await find(`${cell(flooding)} .xterm-helper-textarea`)}/value`, {
      text: "clear; seq 1 3000000\n",
    });
    await widgetNumbers(s, flooding, /^(\d+)$/, { tail: 60 });
    // The user clicks the other pane and types into whatever has the focus, as a keyboard does.
    await s.command("POST", `/element/${await find(`${cell(typed)} .xterm-screen`)}/click`, {});
    const keys = [..."echo typed-here"].flatMap((c) => [
      { type: "keyDown", value: c },
      { type: "keyUp", value: c },
    ]);
    keys.push({ type: "keyDown", value: "\uE007" }, { type: "keyUp", value: "\uE007" });
    await s.command("POST", "/actions", { actions: [{ type: "key", id: "keyboard", actions: keys }] });
    await s.command("DELETE", "/actions");
    const typedLine = (text) => text.split("\n").some((line) => line.trimEnd() === "typed-here");
    await screenOf(s, typed, typedLine, 60_000);
    // The flood ends on its own last line; none of the keys reached its terminal.
    const deadline = Date.now() + 120_000;
    let seen = null;
    while (Date.now() < deadline) {
      seen = await widgetNumbers(s, flooding, /^(\d+)$/, { tail: 60 });
      if (seen?.last === 3_000_000) break;
      await new Promise((r) => setTimeout(r, 250));
    }
    assert.equal(seen?.last, 3_000_000, JSON.stringify(seen));
    const floodScreen = await s.invoke("terminal_snapshot", { id: flooding, maxRows: 0 });
    assert.ok(!floodScreen.includes("typed-here"), floodScreen);
    // The tests after this one start from a board of one pane.
    await openBoard(s, project, [bash("slot_a")]);
    await s.waitFor(() => (document.querySelectorAll(".grid-cell").length === 1 ? true : null));
  });

  it("draws the panes without a rounded clip around their canvases, and rounds a page's corners", async (t) => {
    if (!available)
      return t.skip("the native terminal commands are not in this build");
    // Without a GPU, a rounded clip around a canvas is a mask the compositor paints on every frame:
    // it halved the frame rate of a flooding pane. Switching such a clip on when another view
    // covers the board made the first switch build the compositor's masking programs (over a
    // second on a software GL). So the stage never clips; a page that covers the board rounds
    // its own corners.
    const roundedClips = () => {
      const found = [];
      for (const canvas of document.querySelectorAll(".grid-cell canvas")) {
        for (let el = canvas.parentElement; el; el = el.parentElement) {
          const style = getComputedStyle(el);
          if (style.borderRadius !== "0px" && style.overflow !== "visible")
            found.push(`${el.tagName.toLowerCase()}.${el.className}`);
        }
      }
      return found;
    };
    const stageClips = () =>
      getComputedStyle(document.querySelector(".shell-stage")).overflow !== "visible";
    const pageRounds = () => {
      const style = getComputedStyle(document.querySelector(".stage-overlay"));
      return style.borderTopLeftRadius !== "0px" && style.overflow !== "visible";
    };
    await s.waitFor(() => document.querySelector(".grid-cell canvas") || null);
    assert.deepEqual(await s.run(roundedClips), []);
    assert.equal(await s.run(stageClips), false);
    await s.run(() => document.querySelector('button[aria-label="Settings"]').click());
    await s.waitFor(() => document.querySelector(".stage-overlay") || null);
    assert.equal(await s.run(pageRounds), true);
    assert.equal(await s.run(stageClips), false);
    assert.deepEqual(await s.run(roundedClips), []);
    await s.run(() =>
      [...document.querySelectorAll("button")].find((b) => b.textContent.trim() === "Code").click(),
    );
    await s.waitFor(() => (document.querySelector(".stage-overlay") ? null : true));
    assert.equal(await s.run(stageClips), false);
  });

  it("splits, maximises and closes panes", async (t) => {
    if (!available)
      return t.skip("the native terminal commands are not in this build");
    const [first] = await cellIds(s);
    await clickCellButton(s, first, "Split right");
    await s.waitFor(() =>
      document.querySelectorAll(".grid-cell").length === 2 ? true : null,
    );
    const ids = await cellIds(s);
    const second = ids.find((x) => x !== first);
    await screenOf(s, second, (text) => text.trim() !== "");

    await clickCellButton(s, first, "Maximize");
    await s.waitFor(
      (second) => {
        const cell = [...document.querySelectorAll(".grid-cell")].find(
          (c) => c.getAttribute("data-terminal-id") === second,
        );
        return cell.parentElement.style.visibility === "hidden" &&
          !document.querySelector(".board-seam")
          ? true
          : null;
      },
      {},
      second,
    );
    await clickCellButton(s, first, "Restore");
    await s.waitFor(() =>
      document.querySelector(".board-seam") ? true : null,
    );

    await clickCellButton(s, second, "Close terminal");
    await s.waitFor(() =>
      document.querySelectorAll(".grid-cell").length === 1 ? true : null,
    );
  });

  it("keeps each pane's name, Split and Close reachable with three columns at the minimum and default sizes", async (t) => {
    if (!available) return t.skip("the native terminal commands are not in this build");
    const bash = (slotId) => ({ name: "bash", slotId, shell: "/bin/bash", shellArgs: ["--norc", "--noprofile"] });
    await openBoard(s, project, [bash("slot_a"), bash("slot_b"), bash("slot_c")], {
      kind: "split",
      dir: "col",
      sizes: [1 / 3, 1 / 3, 1 / 3],
      children: [leaf, leaf, leaf],
    });
    await s.waitFor(() => (document.querySelectorAll(".grid-cell").length === 3 ? true : null));
    // What a user can press in each head: a control counts when it is the element under its own
    // centre, inside the head.
    const reachable = () =>
      [...document.querySelectorAll(".grid-cell")].map((cell) => {
        const head = cell.querySelector(".cell-head").getBoundingClientRect();
        const pressable = (selector) => {
          const el = cell.querySelector(selector);
          const r = el?.getBoundingClientRect();
          if (!r || r.width === 0 || r.left < head.left || r.right > head.right + 0.5) return false;
          return el.contains(document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2));
        };
        const name = cell.querySelector(".cell-name").getBoundingClientRect();
        return {
          close: pressable('[aria-label="Close terminal"]'),
          split: pressable('[aria-label="Split right"]'),
          more: pressable('[aria-label="More pane actions"]'),
          name: name.right <= head.right && name.width >= 12,
        };
      });
    try {
      for (const [width, height] of [
        [900, 580],
        [1240, 820],
      ]) {
        await s.command("POST", "/window/rect", { width, height });
        await s.waitFor((w) => (Math.abs(window.innerWidth - w) <= 2 ? true : null), {}, width);
        await new Promise((r) => setTimeout(r, 200));
        for (const cell of await s.run(reachable)) {
          assert.equal(cell.close, true, `Close at ${width}x${height}`);
          assert.equal(cell.split || cell.more, true, `Split or the actions menu at ${width}x${height}`);
          assert.equal(cell.name, true, `the name at ${width}x${height}`);
        }
      }
      // At the minimum size the other actions are in the head's menu, and they work from there.
      await s.command("POST", "/window/rect", { width: 900, height: 580 });
      await s.waitFor(() => (Math.abs(window.innerWidth - 900) <= 2 ? true : null));
      // Found and pressed in one step: a menu that closes between two steps is simply looked for again.
      await s.waitFor(() => {
        const item = [...document.querySelectorAll('[role="menuitem"]')].find((b) => b.textContent === "Split right");
        if (!item) {
          if (!document.querySelector('[role="menu"]'))
            document.querySelector('.grid-cell [aria-label="More pane actions"]')?.click();
          return null;
        }
        item.click();
        return true;
      });
      await s.waitFor(() => (document.querySelectorAll(".grid-cell").length === 4 ? true : null));
    } finally {
      await s.command("POST", "/window/rect", { width: 1240, height: 820 });
    }
  });

  it("restores the board after a restart, the claude pane resuming its own conversation", async (t) => {
    if (!available)
      return t.skip("the native terminal commands are not in this build");
    await openBoard(
      s,
      project,
      [
        {
          name: "bash",
          slotId: "slot_a",
          shell: "/bin/bash",
          shellArgs: ["--norc", "--noprofile"],
        },
        {
          name: "claude",
          slotId: "slot_c",
          shell: "/bin/bash",
          shellArgs: ["--norc", "--noprofile"],
          command: "claude",
        },
      ],
      { kind: "split", dir: "col", sizes: [0.5, 0.5], children: [leaf, leaf] },
    );
    const claudeId = await s.waitFor(() => {
      const cells = [...document.querySelectorAll(".grid-cell")];
      return cells.length === 2
        ? cells[1].getAttribute("data-terminal-id")
        : null;
    });
    // A narrow pane wraps the long line over two screen rows; the snapshot gives rows, so the
    // line breaks go before matching.
    const unwrapped = (text) => text.replace(/\n/g, "");
    const started = await screenOf(s, claudeId, (text) =>
      /new conversation [0-9a-f-]{36}/.test(unwrapped(text)),
    );
    const session = /new conversation ([0-9a-f-]{36})/.exec(
      unwrapped(started),
    )[1];
    assert.deepEqual(readdirSync(join(home, ".claude", "projects", "fake")), [
      `${session}.jsonl`,
    ]);

    await s.close();
    s = await launch({ home, env });
    const [, restored] = await s.waitFor(
      () => {
        const ids = [...document.querySelectorAll(".grid-cell")].map((c) =>
          c.getAttribute("data-terminal-id"),
        );
        return ids.length === 2 ? ids : null;
      },
      { timeout: 20000 },
    );
    assert.notEqual(restored, claudeId);
    await screenOf(s, restored, (text) =>
      unwrapped(text).includes(`resumed conversation ${session}`),
    );
  });
});

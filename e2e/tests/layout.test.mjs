// The layout in the real window (WebKitGTK) at a common and at the smallest size, in the dark and
// the light theme: the dock's commit box stays visible and clickable beside a long diff, the
// Workflows budget and the title bar's buttons are drawn over nothing, and the cheat sheet stays
// inside a window shrunk under it. Then a 2 MB prompt body takes the keys typed after it.
// The box measures are the browser tests' own, sent into the page.
import assert from "node:assert/strict";
import { rmSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";
import {
  elementBox,
  isOnTop,
  overlap,
  within,
} from "../../frontend/browser-tests/geometry.mjs";
import { launch, makeHome } from "../lib/driver.mjs";
import { gitRepo } from "../lib/git-repo.mjs";
import { oneBashPane, restoreState } from "../lib/app-state.mjs";
import { clickText, typeText } from "../lib/ui.mjs";

const THREADS_KEY = "halvex.desktop.threads.v1";
const SIZES = [
  [1440, 900],
  [900, 580],
];
const DIFF_LINES = 302;
const agent = {
  id: "ag_1",
  projectId: "ws_layout",
  name: "Fixer",
  brief: "",
  permission: "acceptEdits",
  orchestration: "auto",
  hue: 200,
};

/** The box of the first element matching each target's selector (and holding its text), and whether it is on top at its centre. */
function measure(s, targets) {
  return s.run(
    `(targets) => {
      const box = ${elementBox};
      const onTop = ${isOnTop};
      const out = {};
      for (const [name, [selector, text]] of Object.entries(targets)) {
        const el = [...document.querySelectorAll(selector)].find((e) => !text || e.textContent.includes(text));
        out[name] = el ? { ...box(el), onTop: onTop(el) } : null;
      }
      return out;
    }`,
    targets,
  );
}

/** The boxes of every element matching `selector` that is drawn at all. */
function visibleBoxes(s, selector) {
  return s.run(
    `(selector) => {
      const box = ${elementBox};
      return [...document.querySelectorAll(selector)].map(box).filter((r) => r.width > 0 && r.height > 0);
    }`,
    selector,
  );
}

const overlapsBetween = (a, b) =>
  a.flatMap((x) => b.filter((y) => overlap(x, y)).map((y) => [x, y]));

async function resize(s, width, height) {
  await s.command("POST", "/window/rect", { width, height });
  await s.waitFor(
    (w, h) =>
      Math.abs(window.innerWidth - w) <= 2 &&
      Math.abs(window.innerHeight - h) <= 2
        ? true
        : null,
    {},
    width,
    height,
  );
  // One more frame, so that what listens to the resize has laid itself out again.
  await s.run(
    () =>
      new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))),
  );
}

/** A key press as the page's shortcut listener sees it. */
const pressShortcut = (s, code, key) =>
  s.run(
    (c, k) =>
      window.dispatchEvent(
        new KeyboardEvent("keydown", {
          code: c,
          key: k,
          ctrlKey: true,
          bubbles: true,
          cancelable: true,
        }),
      ),
    code,
    key,
  );

describe("layout at two window sizes and in both themes (application)", () => {
  let s;
  let repo;
  before(async () => {
    const home = makeHome();
    const made = gitRepo(home, "halvex-e2e-layout-", { SHELL: "/bin/bash" });
    const { git, env } = made;
    repo = made.repo;
    const lines = (word) =>
      Array.from({ length: DIFF_LINES }, (_, i) => `${word} line ${i}`).join(
        "\n",
      ) + "\n";
    writeFileSync(join(repo, "app.txt"), lines("old"));
    git("add", "app.txt");
    git("commit", "-q", "-m", "start");
    writeFileSync(join(repo, "app.txt"), lines("new"));
    s = await launch({ home, env });
  });
  after(async () => {
    await s?.close();
    if (repo) rmSync(repo, { recursive: true, force: true });
  });

  for (const theme of ["dark", "light"])
    describe(`${theme} theme`, () => {
      before(async () => {
        await resize(s, 1440, 900);
        const state = oneBashPane({
          id: "ws_layout",
          name: "layout",
          path: repo,
        });
        state.workspaces[0].checkCommand = "seq 1 40";
        state.sidebarCollapsed = true;
        state.settings = { ...state.settings, theme, appMode: "code" };
        await restoreState(s, state, {
          [THREADS_KEY]: {
            agents: [agent],
            selectedAgentId: "ag_1",
            prefs: {
              ws_layout: {
                dockOpen: true,
                dockTab: "changes",
                dailyBudgetUsd: 12.35,
              },
            },
          },
        });
        assert.equal(
          await s.run(() =>
            document.documentElement.getAttribute("data-theme"),
          ),
          theme,
        );
      });

      for (const [width, height] of SIZES) {
        it(`keeps the commit box clear of a ${DIFF_LINES}-line diff at ${width}x${height}`, async () => {
          await resize(s, width, height);
          await clickText(s, ".mode-seg", "Code");
          await clickText(
            s,
            'aside.dk-dock section[aria-label="Changes"] .dk-row-main',
            "app.txt",
          );
          // The diff builds only the lines in view; its last line shows once scrolled to the end.
          await s.waitFor(() =>
            document.querySelectorAll(".dk-diff .dk-diff-line").length > 0
              ? true
              : null,
          );
          await clickText(s, "aside.dk-dock button", "Run check");
          await s.waitFor(
            () =>
              document
                .querySelector(".dk-check-output")
                ?.textContent.includes("40")
                ? true
                : null,
            { timeout: 20000 },
          );
          const m = await measure(s, {
            diff: [".dk-diff"],
            panel: [".dk-panel:not([hidden])"],
            commitBox: ['aside.dk-dock textarea[aria-label="Commit message"]'],
            commitButton: [".dk-commit button", "Commit"],
            runCheck: ["aside.dk-dock button", "Run check"],
            output: [".dk-check-output"],
          });
          for (const name of [
            "commitBox",
            "commitButton",
            "runCheck",
            "output",
          ]) {
            assert.ok(m[name], `no ${name}`);
            assert.equal(
              overlap(m.diff, m[name]),
              false,
              `the diff ${JSON.stringify(m.diff)} covers the ${name} ${JSON.stringify(m[name])}`,
            );
            assert.ok(
              within(m[name], m.panel),
              `the ${name} ${JSON.stringify(m[name])} leaves the panel ${JSON.stringify(m.panel)}`,
            );
          }
          for (const name of ["commitBox", "commitButton", "runCheck"])
            assert.equal(
              m[name].onTop,
              true,
              `the ${name} is covered at its centre`,
            );
          const [scrolled, shown] = await s.run(() => [
            document.querySelector(".dk-diff").scrollHeight,
            document.querySelector(".dk-diff").clientHeight,
          ]);
          assert.ok(
            scrolled > shown,
            `the diff fits (${scrolled} in ${shown}); the check would prove nothing`,
          );
          // Scrolled to its end the diff builds its last lines. The scroll is made again at each
          // look: one made while the panel was still settling its size can be measured against
          // the old height, and a user scrolling on would make another.
          await s.waitFor(
            (expected) => {
              const diff = document.querySelector(".dk-diff");
              diff.scrollTop = diff.scrollHeight;
              return [...diff.querySelectorAll(".dk-diff-line")].at(-1)
                ?.textContent === expected
                ? true
                : null;
            },
            {},
            `+new line ${DIFF_LINES - 1}`,
          );
        });

        it(`draws today's spend and the title bar's buttons over nothing at ${width}x${height}`, async () => {
          await resize(s, width, height);
          await clickText(s, ".mode-seg", "Workflows");
          await s.waitFor(() =>
            document.querySelector(".workflows-budget-label")?.textContent ===
            "Today $0.00 / $12.35"
              ? true
              : null,
          );
          const [label] = await visibleBoxes(s, ".workflows-budget-label");
          const buttons = await visibleBoxes(s, ".workflows-page button");
          assert.ok(buttons.length > 3, `only ${buttons.length} buttons`);
          assert.deepEqual(overlapsBetween([label], buttons), []);

          const segments = await visibleBoxes(s, ".mode-seg");
          assert.equal(segments.length, 3);
          const others = await visibleBoxes(
            s,
            ".titlebar-right > *, .titlebar-left > *, .window-btn",
          );
          assert.ok(
            others.length > 2,
            `only ${others.length} title bar controls`,
          );
          assert.deepEqual(overlapsBetween(segments, others), []);
          for (const b of others)
            assert.ok(
              b.left >= -0.5 && b.right <= width + 0.5,
              `${JSON.stringify(b)} leaves the window`,
            );
          await clickText(s, ".mode-seg", "Code");
        });

        it(`keeps the cheat sheet inside a window shrunk to ${width}x${height}`, async () => {
          await resize(s, 1440, 900);
          await pressShortcut(s, "KeyH", "h");
          await s.waitFor(() =>
            document.querySelector(".cheat-sheet") ? true : null,
          );
          await resize(s, width, height);
          await s.waitFor(
            (w, h) => {
              const r = document
                .querySelector(".cheat-sheet")
                .getBoundingClientRect();
              return r.right <= w && r.bottom <= h ? true : null;
            },
            {},
            width,
            height,
          );
          const { sheet } = await measure(s, { sheet: [".cheat-sheet"] });
          assert.ok(
            within(sheet, {
              left: 8,
              top: 8,
              right: width - 8,
              bottom: height - 8,
            }),
            JSON.stringify(sheet),
          );
          await pressShortcut(s, "KeyH", "h");
          await s.waitFor(() =>
            document.querySelector(".cheat-sheet") ? null : true,
          );
        });
      }
    });

  it("takes the keys typed after 2 MB in a prompt's body", async () => {
    await resize(s, 1440, 900);
    await pressShortcut(s, "KeyK", "k");
    // The palette loads on first use.
    await s.waitFor(() =>
      document.querySelector('[aria-label="Search commands"]') ? true : null,
    );
    await typeText(s, '[aria-label="Search commands"]', "prompt library");
    await s.waitFor(() =>
      document.querySelector(".palette-row.selected .palette-label")
        ?.textContent === "Open Prompt library"
        ? true
        : null,
    );
    await typeText(s, '[aria-label="Search commands"]', "\n", {
      settle: false,
    });
    await clickText(s, ".modal-header button", "New prompt");
    await s.waitFor(() =>
      document.querySelector(".pl-textarea") ? true : null,
    );
    const size = 2 * 1024 * 1024;
    // One input event carrying the whole text, as a paste is; timed until two frames later, so
    // that the layout of the new text is counted.
    const pasteMs = await s.run((n) => {
      const area = document.querySelector(".pl-textarea");
      area.focus();
      area.setSelectionRange(area.value.length, area.value.length);
      const started = performance.now();
      document.execCommand("insertText", false, "x".repeat(n));
      return new Promise((r) =>
        requestAnimationFrame(() =>
          requestAnimationFrame(() => r(performance.now() - started)),
        ),
      );
    }, size);
    const keysStarted = Date.now();
    await typeText(s, ".pl-textarea", "abcdefghij");
    const keysMs = Date.now() - keysStarted;
    // The figures go to the bench notes; they are reported here, never judged.
    console.log(
      `# 2 MB prompt body in WebKitGTK: insert ${Math.round(pasteMs)} ms; 10 keys after it ${keysMs} ms`,
    );
    const expected = size + 10;
    await s.waitFor(
      (n) =>
        document.querySelector(".pl-counter")?.textContent ===
        `${n.toLocaleString("en-US")} / 12,000`
          ? true
          : null,
      {},
      expected,
    );
    const [length, tail, alert] = await s.run(() => {
      const area = document.querySelector(".pl-textarea");
      return [
        area.value.length,
        area.value.slice(-12),
        document.querySelector(".pl-alert")?.textContent,
      ];
    });
    assert.equal(length, expected);
    assert.equal(tail, "xxabcdefghij");
    assert.equal(
      alert,
      "Over the 12,000-character limit — shorten it to save.",
    );
  });
});

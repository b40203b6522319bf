// Project settings in the real application: a check command set and run in the project folder,
// an instruction file and the MCP server list edited and saved to disk (mode and line ends kept,
// a malformed file left alone), and a Brain drafted from the real project scan.
import assert from "node:assert/strict";
import {
  chmodSync,
  mkdtempSync,
  readFileSync,
  realpathSync,
  rmSync,
  statSync,
  writeFileSync,
} from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";
import { launch, makeHome } from "../lib/driver.mjs";
import { STATE_KEY, oneBashPane, restoreState } from "../lib/app-state.mjs";
import { clickText, typeText, waitForText } from "../lib/ui.mjs";

const THREADS_KEY = "halvex.desktop.threads.v1";
const ENTER = "\uE007";
const TAB = "\uE004";
const SHIFT = "\uE008";

describe("project settings (application)", () => {
  let s;
  let project;
  before(async () => {
    const home = makeHome();
    project = realpathSync(mkdtempSync(join(tmpdir(), "halvex-e2e-settings-")));
    writeFileSync(
      join(project, "CLAUDE.md"),
      "# Rules\r\n\r\n- keep tests green\r\n",
    );
    chmodSync(join(project, "CLAUDE.md"), 0o640);
    writeFileSync(
      join(project, "package.json"),
      JSON.stringify({ name: "demo", scripts: { test: "node -e 0" } }),
    );
    writeFileSync(
      join(project, "README.md"),
      "# Demo\nA small demo project.\n",
    );
    writeFileSync(join(project, "main.ts"), "export {};\n");

    s = await launch({ home, env: { SHELL: "/bin/bash" } });
    await restoreState(
      s,
      oneBashPane({ id: "ws_set", name: "demo", path: project }),
    );
    // Opened from the project's row in the rail, as a user does.
    await s.waitFor(() => {
      const row = document.querySelector("[data-project-row]");
      if (!row) return null;
      const box = row.getBoundingClientRect();
      row.dispatchEvent(
        new MouseEvent("contextmenu", {
          bubbles: true,
          cancelable: true,
          clientX: box.left + 10,
          clientY: box.top + 5,
        }),
      );
      return true;
    });
    await clickText(s, '[role="menuitem"]', "Project settings");
    await waitForText(s, "Project settings — demo");
  });
  after(async () => {
    await s?.close();
    if (project) rmSync(project, { recursive: true, force: true });
  });

  it("sets a check command, runs it in the project folder and shows its output", async () => {
    // The suggestion comes from the project's package.json.
    await s.waitFor(() =>
      document
        .querySelector('[aria-label="Detected commands"]')
        ?.textContent.includes("npm test")
        ? true
        : null,
    );
    await typeText(
      s,
      'input[aria-label="Check command"]',
      "printf 'checked in %s\\n' \"$PWD\"",
    );
    await clickText(s, "button", "Run now");
    const output = await s.waitFor(
      () => {
        const block = document.querySelector('[aria-label="Check output"]');
        return block && document.body.textContent.includes("Passed")
          ? block.textContent
          : null;
      },
      { timeout: 30000 },
    );
    assert.equal(output, `checked in ${project}`);
    assert.ok(await s.run(() => document.body.textContent.includes("exit 0")));
    const stored = await s.waitFor(
      (key) => {
        const doc = JSON.parse(localStorage.getItem(key) ?? "{}");
        return doc.workspaces?.[0]?.checkCommand ?? null;
      },
      {},
      STATE_KEY,
    );
    assert.equal(stored, "printf 'checked in %s\\n' \"$PWD\"");
  });

  it("edits an instruction file and saves it with its line ends and mode kept", async () => {
    await clickText(s, '[role="tab"]', "Rules");
    const selector = 'textarea[aria-label="Contents of CLAUDE.md"]';
    await s.waitFor(
      (sel) =>
        document.querySelector(sel)?.value === "# Rules\n\n- keep tests green\n"
          ? true
          : null,
      {},
      selector,
    );
    // The caret goes to the end, then the new rule is typed there.
    await s.run((sel) => {
      const el = document.querySelector(sel);
      el.focus();
      el.setSelectionRange(el.value.length, el.value.length);
    }, selector);
    await typeText(s, selector, "- never push to main\n");
    await clickText(s, ".ps-editor-pane button", "Save");
    await waitForText(s, "Saved CLAUDE.md");
    const file = join(project, "CLAUDE.md");
    assert.equal(
      readFileSync(file, "utf8"),
      "# Rules\r\n\r\n- keep tests green\r\n- never push to main\r\n",
    );
    assert.equal(statSync(file).mode & 0o777, 0o640);
  });

  it("adds an MCP server to .mcp.json, keeping the file's other members", async () => {
    const file = join(project, ".mcp.json");
    writeFileSync(file, '{\n  "$schema": "local",\n  "mcpServers": {}\n}\n');
    await clickText(s, '[role="tab"]', "MCP servers");
    await waitForText(s, "No servers");
    await clickText(s, "button", "Add server");
    await typeText(s, 'input[placeholder="my-server"]', "files");
    await typeText(s, 'input[placeholder="npx"]', "npx");
    await typeText(s, 'textarea[placeholder^="-y"]', "-y\n@scope/files-server");
    await typeText(
      s,
      'textarea[placeholder^="API_KEY"]',
      "API_KEY=secret-value-1234",
    );
    await clickText(s, "form button[type=submit]", "Add server");
    await waitForText(s, "Added files");
    assert.deepEqual(JSON.parse(readFileSync(file, "utf8")), {
      $schema: "local",
      mcpServers: {
        files: {
          command: "npx",
          args: ["-y", "@scope/files-server"],
          env: { API_KEY: "secret-value-1234" },
        },
      },
    });
    // The row masks the secret; the file keeps it.
    assert.ok(
      await s.run(() => document.body.textContent.includes("API_KEY=••••1234")),
    );

    // A file broken by hand is shown, not rewritten.
    writeFileSync(file, '{ "mcpServers": { "files": ');
    await clickText(s, "button", "Reload from disk");
    await waitForText(s, ".mcp.json can't be edited here: Not valid JSON");
    assert.equal(
      await s.run(() =>
        document.querySelector('button[aria-label^="Remove "]'),
      ),
      null,
    );
    assert.equal(readFileSync(file, "utf8"), '{ "mcpServers": { "files": ');
  });

  it("drafts the Brain from a scan of the project and saves it", async () => {
    await clickText(s, '[role="tab"]', "Brain");
    await clickText(s, "button", "Scan project");
    const draft = await s.waitFor(() => {
      const v = document.querySelector(
        'textarea[aria-label="Project Brain"]',
      )?.value;
      return v ? v : null;
    });
    assert.match(draft, /^# demo — project briefing\n/);
    assert.match(draft, /- Languages by file count: TypeScript \(1\)/);
    assert.match(draft, /- `npm test` — node -e 0/);
    assert.match(draft, /## From the README\n### Demo\nA small demo project\./);
    await clickText(s, "button", "Save");
    await waitForText(s, "Brain saved — new threads will start with it.");
    const saved = await s.waitFor(
      (key) =>
        JSON.parse(localStorage.getItem(key) ?? "{}").prefs?.ws_set?.brain ??
        null,
      { timeout: 15000 },
      THREADS_KEY,
    );
    assert.equal(saved, draft.trim());
  });

  it("keeps the focus in the dialog when Tab follows Enter in the Name field", async () => {
    await clickText(s, '[role="tab"]', "General");
    const name = '[role="dialog"] input.text-input:not([readonly])';
    await s.run((sel) => document.querySelector(sel).focus(), name);
    const inDialog = () =>
      s.run(() => {
        const dialog = document.querySelector('[role="dialog"][aria-modal="true"]');
        return !!dialog && dialog.contains(document.activeElement);
      });
    for (const shift of [false, true]) {
      await s.run((sel) => document.querySelector(sel).focus(), name);
      const keys = [{ type: "keyDown", value: ENTER }, { type: "keyUp", value: ENTER }];
      if (shift) keys.push({ type: "keyDown", value: SHIFT });
      keys.push({ type: "keyDown", value: TAB }, { type: "keyUp", value: TAB });
      if (shift) keys.push({ type: "keyUp", value: SHIFT });
      await s.command("POST", "/actions", { actions: [{ type: "key", id: "keyboard", actions: keys }] });
      await s.command("DELETE", "/actions");
      assert.equal(await inDialog(), true, `${shift ? "Shift+Tab" : "Tab"} after Enter left the dialog`);
    }
    // The name was committed as it was.
    assert.equal(await s.run((sel) => document.querySelector(sel).value, name), "demo");
  });
});

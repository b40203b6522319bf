// The Connections settings page in the real window, against the loopback sidecar stand-in: the
// open project's detected repository is linked to GitHub and the link shows.
import assert from "node:assert/strict";
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { after, describe, it } from "node:test";
import { freePort, launch, makeHome } from "../lib/driver.mjs";
import { alive, makeAppDir } from "../lib/app-dir.mjs";

describe("connections", () => {
  const app = makeAppDir();
  after(() => app.remove());

  it("links the open project to its detected GitHub repository", async () => {
    const home = makeHome();
    const path = join(home, "code", "site");
    mkdirSync(path, { recursive: true });
    const at = new Date().toISOString();
    const project = { id: "p-site", name: "site", path, type: "factory", compute: "local", createdAt: at, lastOpenedAt: at };

    // The project is stored by a first start of the build's own binary, which starts no sidecar.
    let s = await launch({ home });
    await s.run(
      (doc) => localStorage.setItem("halvex.desktop.state.v1", doc),
      JSON.stringify({ workspaces: [project], activeWorkspaceId: project.id }),
    );
    await s.close();

    const port = await freePort();
    s = await launch({
      binary: app.binary,
      home,
      env: { HALVEXOS_LOCAL_URL: `http://127.0.0.1:${port}`, FAKE_SIDECAR_LOG: app.sidecarLog, FAKE_GH_DETECTED: "octo/site" },
    });
    try {
      await s.waitFor(() => document.querySelector('button[aria-label="Settings"]') || null);
      await s.run(() => document.querySelector('button[aria-label="Settings"]').click());
      await s.waitFor(() => document.querySelector('nav[aria-label="Settings sections"]') || null);
      await s.run(() =>
        [...document.querySelectorAll('nav[aria-label="Settings sections"] button')]
          .find((b) => b.textContent.trim() === "Connections")
          .click(),
      );
      const account = await s.waitFor(
        () => {
          const text = document.querySelector(".settings-page")?.textContent ?? "";
          return text.includes("Signed in to") ? text : null;
        },
        { timeout: 15000 },
      );
      assert.match(account, /Signed in to github\.com as octo\./);
      assert.match(account, /Repository for “site”/);
      assert.equal(await s.run(() => document.querySelector('input[aria-label="GitHub repository"]').value), "octo/site");

      await s.run(() => [...document.querySelectorAll(".settings-page button")].find((b) => b.textContent.trim() === "Connect").click());
      const linked = await s.waitFor(() => {
        const text = document.querySelector(".settings-page")?.textContent ?? "";
        return text.includes("octo/site · 0 specs imported") ? text : null;
      });
      assert.match(linked, /Disconnect/);
      assert.match(linked, /Only these labels/);
    } finally {
      await s.close();
      for (const { pid } of app.sidecarRecords()) if (alive(pid)) process.kill(pid, "SIGKILL");
    }
  });
});

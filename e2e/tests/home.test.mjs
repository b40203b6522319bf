// Home in the real window: two connected projects as tiles, and the usage card's bars from the
// loopback sidecar stand-in's daily usage.
import assert from "node:assert/strict";
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { after, describe, it } from "node:test";
import { freePort, launch, makeHome } from "../lib/driver.mjs";
import { alive, makeAppDir } from "../lib/app-dir.mjs";

const DAY_MS = 86_400_000;
const isoDay = (ms) => new Date(ms).toISOString().slice(0, 10);

describe("home", () => {
  const app = makeAppDir();
  after(() => app.remove());

  it("shows the connected projects as tiles and the usage card's bars", async () => {
    const home = makeHome();
    const now = Date.now();
    const usageFile = join(app.dir, "usage.json");
    writeFileSync(
      usageFile,
      JSON.stringify([
        {
          day: isoDay(now),
          inputTokens: 1200,
          outputTokens: 300,
          cacheCreationTokens: 0,
          cacheReadTokens: 5000,
          costUsd: 0.42,
        },
        {
          day: isoDay(now - 21 * DAY_MS),
          inputTokens: 8000,
          outputTokens: 2000,
          cacheCreationTokens: 0,
          cacheReadTokens: 0,
          costUsd: 1.5,
        },
      ]),
    );
    const projects = ["alpha", "beta"].map((name, i) => {
      const path = join(home, "code", name);
      mkdirSync(path, { recursive: true });
      const at = new Date(now - (i + 1) * 3_600_000).toISOString();
      return {
        id: `p-${name}`,
        name,
        path,
        type: "terminal",
        compute: "local",
        createdAt: at,
        lastOpenedAt: at,
      };
    });
    const port = await freePort();
    const env = {
      HALVEXOS_LOCAL_URL: `http://127.0.0.1:${port}`,
      FAKE_USAGE_FILE: usageFile,
      FAKE_SIDECAR_LOG: app.sidecarLog,
    };

    // Two projects connected earlier, and a start that does not reopen either of them. This first
    // start runs the build's own binary, which has no sidecar beside it: a sidecar it started
    // could outlive a forced end of the application and hold the port the second start needs.
    let s = await launch({ home });
    await s.run(
      (doc) => localStorage.setItem("halvex.desktop.state.v1", doc),
      JSON.stringify({
        workspaces: projects,
        activeWorkspaceId: projects[0].id,
        settings: { reopenLastWorkspace: false },
      }),
    );
    await s.close();
    s = await launch({ binary: app.binary, home, env });
    try {
      await s.waitFor(
        () => document.querySelector('button[aria-label="Settings"]') || null,
      );
      await s.run(() =>
        document.querySelector('button[aria-label="Settings"]').click(),
      );
      await s.waitFor(() => document.querySelector(".settings-view") || null);
      // The title bar offers Home while the projects rail is hidden.
      await s.run(() => document.querySelector('button[aria-label="Hide projects"]').click());
      await s.waitFor(() => document.querySelector('button[aria-label="Home"]') || null);
      await s.run(() =>
        document.querySelector('button[aria-label="Home"]').click(),
      );
      const tiles = await s.waitFor(() => {
        const list = [...document.querySelectorAll(".home-tile")].map(
          (t) => t.querySelector(".home-tile-name").textContent,
        );
        return list.length ? list : null;
      });
      assert.deepEqual(tiles, ["alpha", "beta"]);
      const stat = await s.run(() =>
        Object.fromEntries(
          [...document.querySelectorAll(".home-stat")].map((e) => [
            e.querySelector("span").textContent,
            e.querySelector("strong").textContent,
          ]),
        ),
      );
      assert.equal(stat.Projects, "2");

      const chart = await s.waitFor(
        () => {
          const img = document.querySelector(
            '[role="img"][aria-label="Recorded tokens per week"]',
          );
          if (!img) return null;
          return {
            columns: img.querySelectorAll(".usage-col").length,
            bars: [...img.querySelectorAll(".usage-col")]
              .filter((c) => c.querySelector(".usage-bar"))
              .map((c) => c.title),
            figures: [...document.querySelectorAll(".usage-figure strong")].map(
              (e) => e.textContent,
            ),
          };
        },
        { timeout: 15000 },
      );
      assert.equal(chart.columns, 12);
      assert.equal(chart.bars.length, 2);
      assert.match(chart.bars[0], / — 10000 tokens \(8000 in \/ 2000 out\)$/);
      assert.match(chart.bars[1], / — 1500 tokens \(1200 in \/ 300 out\)$/);
      assert.deepEqual(chart.figures, ["9.2K", "2.3K", "$1.92", "958"]);

      // Choosing a tile opens that project.
      await s.run(() =>
        [...document.querySelectorAll(".home-tile")]
          .find((t) => t.textContent.includes("beta"))
          .click(),
      );
      await s.waitFor(() =>
        document.querySelector(".home-view") === null ? true : null,
      );
    } finally {
      await s.close();
      for (const { pid } of app.sidecarRecords()) if (alive(pid)) process.kill(pid, "SIGKILL");
    }
  });
});

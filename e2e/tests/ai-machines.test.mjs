// The AI Machines settings page in the real application: a machine added by typing its address
// and token shows the model server's models, and after a restart its token comes back from the
// desktop's keyring while the stored state never holds it.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { STATE_KEY } from "../lib/app-state.mjs";
import { launch, makeHome } from "../lib/driver.mjs";
import { startModelServer } from "../lib/model-server.mjs";
import { clickText, typeText } from "../lib/ui.mjs";

const TOKEN = "tok-e2e-5f1c";

async function openMachinesPage(s) {
  await s.waitFor(
    () => document.querySelector('button[aria-label="Settings"]') || null,
    { timeout: 20000 },
  );
  await s.run(() =>
    document.querySelector('button[aria-label="Settings"]').click(),
  );
  await clickText(
    s,
    'nav[aria-label="Settings sections"] button',
    "AI Machines",
  );
}

describe("AI machines", () => {
  let server;
  let home;
  let s;
  before(async () => {
    server = await startModelServer();
    await server.models({
      data: [
        { id: "qwen3.8-27b", meta: { n_ctx: 32768 } },
        { id: "gpt-oss-20b" },
      ],
    });
    await server.token(TOKEN);
    home = makeHome();
  });
  after(async () => {
    await s?.close();
    await server?.stop();
  });

  it("adds a machine, lists its models, and keeps its token in the keyring across a restart", async () => {
    s = await launch({ home });
    await openMachinesPage(s);
    await clickText(s, "button", "Add a machine");
    await typeText(s, 'input[aria-label="Access token"]', TOKEN);
    await typeText(s, 'input[aria-label="Address"]', server.url);
    const status = await s.waitFor(
      () =>
        [...document.querySelectorAll(".settings-page *")]
          .map((e) => e.textContent)
          .find((t) => /^● 2 models available/.test(t)) ?? null,
      { timeout: 15000 },
    );
    assert.equal(status, "● 2 models available.");
    const models = await s.run(() =>
      [
        ...document.querySelector('select[aria-label="Default model"]').options,
      ].map((o) => o.value),
    );
    assert.ok(
      models.includes("qwen3.8-27b") && models.includes("gpt-oss-20b"),
      models.join(", "),
    );
    const sent = (await server.requests())
      .filter((r) => r.target === "/v1/models")
      .at(-1);
    assert.equal(sent.headers.authorization, `Bearer ${TOKEN}`);

    // The state document is written without the token; the keyring has it under the machine's id.
    const stored = await s.waitFor(
      (key) => {
        const doc = localStorage.getItem(key) ?? "";
        return doc.includes("machine_") ? doc : null;
      },
      {},
      STATE_KEY,
    );
    assert.ok(!stored.includes(TOKEN), "no token in local storage");
    const id = JSON.parse(stored).settings.machines[0].id;
    // The token is written key by key as it is typed, in order: wait for the last write.
    assert.equal(
      await s.waitFor(
        async (key, token) => {
          const stored = await window.__HALVEX_IPC__.invoke("plugin:secrets|get", { key });
          return stored === token ? stored : null;
        },
        {},
        id,
        TOKEN,
      ),
      TOKEN,
    );
    await s.close();
    s = undefined;

    s = await launch({ home });
    await openMachinesPage(s);
    const restored = await s.waitFor(
      () =>
        document.querySelector('input[aria-label="Access token"]')?.value ||
        null,
      { timeout: 15000 },
    );
    assert.equal(restored, TOKEN);
    assert.equal(
      await s.run(
        () => document.querySelector('input[aria-label="Access token"]').type,
      ),
      "password",
    );
    const everything = await s.run(() =>
      Object.keys(localStorage)
        .map((k) => localStorage.getItem(k))
        .join("\n"),
    );
    assert.ok(
      !everything.includes(TOKEN),
      "no token anywhere in local storage after the restart",
    );
  });
});

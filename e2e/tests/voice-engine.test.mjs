// The transcription engine that the build makes from whisper.cpp's source, run by the real
// application: started on a downloaded speech model (a tiny one) and seen through
// "agent://engine-phase", and a model file it cannot load ending the start with the engine's text.
import assert from "node:assert/strict";
import { readdirSync, readFileSync, readlinkSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";
import { descendants, launch, makeHome } from "../lib/driver.mjs";
import { makeVoiceAppDir, startModelHost, tinyWhisperModel, useBuiltWhisper } from "../lib/voice-services.mjs";

const exeOf = (pid) => {
  try {
    return readlinkSync(`/proc/${pid}/exe`);
  } catch {
    return "";
  }
};
// The fourth field of /proc/<pid>/stat, after the parenthesised command name.
const parentOf = (pid) => Number(readFileSync(`/proc/${pid}/stat`, "utf8").split(") ")[1].split(" ")[1]);

const EVENTS = ["agent://model-ready", "agent://engine-phase"];
// The real program loads its model at its own pace; the engine's own probes bound the wait.
const ENGINE_WAIT = { timeout: 90000 };

describe("the real transcription engine", () => {
  let host;
  let app;
  let s;
  let home;
  before(async () => {
    host = await startModelHost();
    app = await makeVoiceAppDir(host, { "ggml-base.en.bin": tinyWhisperModel() });
    useBuiltWhisper(app);
    home = makeHome();
    s = await launch({ binary: app.binary, home, env: { FAKE_SIDECAR_LOG: app.sidecarLog } });
    await s.run(async (names) => {
      window.__voice = [];
      for (const name of names) await window.__HALVEX_IPC__.listen(name, (e) => window.__voice.push([name, e.payload]));
    }, EVENTS);
  });
  after(async () => {
    await s?.close();
    await host?.stop();
    app?.remove();
  });

  const events = () => s.run(() => window.__voice);
  const clear = () => s.run(() => (window.__voice.length = 0));
  const phases = () => s.run(() => window.__voice.filter(([n]) => n === "agent://engine-phase").map(([, p]) => p));
  // The answer of agent_prepare, {r} or {e}, awaited in the page for as long as the start may take.
  const prepare = async () => {
    await s.run(() => {
      window.__prepared = null;
      window.__HALVEX_IPC__.invoke("agent_prepare", {}).then(
        (r) => (window.__prepared = { r }),
        (e) => (window.__prepared = { e: String(e) }),
      );
    });
    return s.waitFor(() => window.__prepared, ENGINE_WAIT);
  };

  it("starts on the downloaded speech model and reports it ready", async () => {
    assert.equal(await s.invoke("agent_prepare"), "downloading");
    await s.waitFor(() => window.__voice.find(([n, p]) => n === "agent://model-ready" && p.id === "base.en")?.[1] ?? null);
    assert.deepEqual((await events()).at(-1)[1], { id: "base.en", ok: true, message: "Download complete." });

    await clear();
    assert.deepEqual(await prepare(), { r: "ready" });
    assert.deepEqual(await phases(), [
      { modelId: "base.en", phase: "loading", message: null },
      { modelId: "base.en", phase: "ready", message: null },
    ]);
    // whisper.cpp's own server answers on the engine's port, a child of the application.
    const page = await fetch(`http://127.0.0.1:${app.enginePort}/`).then((r) => r.text());
    assert.match(page, /Whisper\.cpp Server/);
    const program = join(app.dir, "resources", "whisper-bin", "whisper-server");
    const appPid = descendants(s.driver.proc.pid).find((pid) => exeOf(pid) === app.binary);
    const engines = readdirSync("/proc")
      .filter((name) => /^\d+$/.test(name))
      .map(Number)
      .filter((pid) => exeOf(pid) === program);
    assert.equal(engines.length, 1, "one engine runs from the resource folder");
    assert.equal(parentOf(engines[0]), appPid);
  });

  it("ends the start with the engine's text when the model file cannot be loaded", async () => {
    assert.equal(await s.invoke("agent_shutdown"), null);
    writeFileSync(join(home, ".local", "share", "com.halvex.desktop", "models", "ggml-base.en.bin"), "<html>not a model</html>\n");
    await clear();
    const text = "whisper-server exited during startup.";
    assert.deepEqual(await prepare(), { e: text });
    assert.deepEqual(await phases(), [
      { modelId: "base.en", phase: "loading", message: null },
      { modelId: "base.en", phase: "error", message: text },
    ]);
  });
});

// Speech and voice models and the transcription engine through the real bridge: the speech model
// downloaded from the stand-in model host on the first prepare, the stand-in engine started on
// the next one and gone with the application, and the neural voice's download, its voice heard on
// the sound server (a tiny model on the real ONNX Runtime), the OS voice when it fails, and its
// removal.
import assert from "node:assert/strict";
import { existsSync, readdirSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";
import { alive } from "../lib/app-dir.mjs";
import { launch, makeHome, rejection, waitGone } from "../lib/driver.mjs";
import { startSoundServer } from "../lib/sound-server.mjs";
import { makeVoiceAppDir, sha256, startModelHost, tinyKokoroFiles, whisperStarts } from "../lib/voice-services.mjs";

const EVENTS = ["agent://model-progress", "agent://model-ready", "agent://engine-phase", "agent://state", "agent://tts-level"];
const bytes = (n, seed) => Buffer.from(Array.from({ length: n }, (_, i) => (seed + i * 7) % 251));

describe("voice models and the transcription engine", () => {
  let host;
  let app;
  let s;
  let home;
  let sound;
  const kokoro = tinyKokoroFiles();
  before(async () => {
    host = await startModelHost();
    sound = await startSoundServer();
    app = await makeVoiceAppDir(host, {
      "ggml-base.en.bin": bytes(200000, 1),
      "voices-v1.0.bin": kokoro.voices,
      "kokoro-v1.0.int8.onnx": kokoro.model,
    });
    home = makeHome();
    const env = {
      ...sound.env,
      FAKE_WHISPER_LOG: app.whisperLog,
      FAKE_SIDECAR_LOG: app.sidecarLog,
      // The phonemes of every piece: 300 known characters, so the tiny model speaks 302 samples.
      FAKE_ESPEAK_IPA: "abc".repeat(100),
    };
    s = await launch({ binary: app.binary, home, env });
    await s.run(async (names) => {
      window.__voice = [];
      for (const name of names) await window.__HALVEX_IPC__.listen(name, (e) => window.__voice.push([name, e.payload]));
    }, EVENTS);
  });
  after(async () => {
    await s?.close();
    for (const { pid } of [...(app ? whisperStarts(app) : []), ...(app ? app.sidecarRecords() : [])])
      if (alive(pid)) process.kill(pid, "SIGKILL");
    await host?.stop();
    await sound?.stop();
    app?.remove();
  });

  const events = () => s.run(() => window.__voice);
  const clear = () => s.run(() => (window.__voice.length = 0));
  const readyOf = (id) =>
    s.waitFor((want) => window.__voice.find(([n, p]) => n === "agent://model-ready" && p.id === want)?.[1] ?? null, {}, id);

  it("lists the catalogue and refuses an unknown model", async () => {
    const models = await s.invoke("agent_list_models");
    assert.deepEqual(
      models.map((m) => [m.id, m.sizeMb, m.downloaded]),
      [
        ["tiny.en", 75, false],
        ["base.en", 142, false],
        ["small.en", 466, false],
        ["small", 466, false],
        ["large-v3-turbo", 547, false],
      ],
    );
    // Key order is read in the page: the driver's own transport does not keep it.
    const keys = await s.run(() => window.__HALVEX_IPC__.invoke("agent_list_models", {}).then((m) => Object.keys(m[0])));
    assert.deepEqual(keys, ["id", "label", "description", "sizeMb", "multilingual", "downloaded"]);
    assert.equal(await rejection(s.invoke("agent_download_model", { id: "medium" })), "unknown model: medium");
  });

  it("discards a downloaded model whose digest is not the published one", async () => {
    // Served under a real model's name with no digest added for it by the install.
    const standIn = bytes(3000, 5);
    host.put("ggml-tiny.en.bin", standIn);
    await clear();
    assert.equal(await s.invoke("agent_download_model", { id: "tiny.en" }), null);
    assert.deepEqual(await readyOf("tiny.en"), {
      id: "tiny.en",
      ok: false,
      message: `Integrity check failed — discarded. Expected 921e4cf8686fdd993dcd081a5da5b6c365bfde1162e72b08d75ac75289920b1f, got ${sha256(standIn)}.`,
    });
    const models = join(home, ".local", "share", "com.halvex.desktop", "models");
    assert.deepEqual(
      readdirSync(models).filter((f) => f.startsWith("ggml-tiny")),
      [],
    );
    assert.equal((await s.invoke("agent_list_models"))[0].downloaded, false);
  });

  it("downloads the speech model on the first prepare and starts the engine on the next", async () => {
    await clear();
    assert.equal(await s.invoke("agent_prepare"), "downloading");
    assert.deepEqual(await readyOf("base.en"), { id: "base.en", ok: true, message: "Download complete." });
    const progress = (await events()).filter(([n]) => n === "agent://model-progress").map(([, p]) => p);
    assert.deepEqual(progress.at(-1), { id: "base.en", received: 200000, total: 200000 });
    const models = join(home, ".local", "share", "com.halvex.desktop", "models");
    assert.deepEqual(
      readdirSync(models).filter((f) => f.startsWith("ggml")),
      ["ggml-base.en.bin"],
    );
    assert.equal((await s.invoke("agent_list_models"))[1].downloaded, true);

    await clear();
    assert.equal(await s.invoke("agent_prepare"), "ready");
    assert.deepEqual(await events(), [
      ["agent://engine-phase", { modelId: "base.en", phase: "loading", message: null }],
      ["agent://engine-phase", { modelId: "base.en", phase: "ready", message: null }],
    ]);
    const [start] = whisperStarts(app);
    assert.deepEqual(start.argv.slice(0, 6), [
      "-m",
      join(models, "ggml-base.en.bin"),
      "--host",
      "127.0.0.1",
      "--port",
      String(app.enginePort),
    ]);
    assert.equal(start.cwd, join(app.dir, "resources", "whisper-bin"));
    // Prepared again: the running engine is kept.
    assert.equal(await s.invoke("agent_prepare"), "ready");
    assert.equal(whisperStarts(app).length, 1);
  });

  it("stops the engine on shutdown and starts it anew afterwards", async () => {
    const [first] = whisperStarts(app);
    assert.equal(await s.invoke("agent_shutdown"), null);
    assert.ok(await waitGone([first.pid], 5000), "the engine is gone");
    assert.equal(await s.invoke("agent_prepare"), "ready");
    assert.equal(whisperStarts(app).length, 2);
  });

  it("downloads the neural voice, speaks with it, falls back to the OS voice and removes it", async () => {
    assert.deepEqual(await s.invoke("agent_kokoro_status"), { downloaded: false, totalMb: 120 });
    await clear();
    assert.equal(await s.invoke("agent_download_kokoro"), null);
    assert.deepEqual(await readyOf("kokoro"), { id: "kokoro", ok: true, message: "Neural voices ready." });
    const total = kokoro.voices.length + kokoro.model.length;
    const progress = (await events()).filter(([n]) => n === "agent://model-progress").map(([, p]) => p);
    assert.deepEqual(progress.at(-1), { id: "kokoro", received: total, total: 120575669 });
    assert.deepEqual(await s.invoke("agent_kokoro_status"), { downloaded: true, totalMb: 120 });

    await clear();
    assert.equal(await s.invoke("agent_preview_voice", { voice: "af_heart", speed: 1.0 }), null);
    await s.waitFor(() => (window.__voice.some(([n, p]) => n === "agent://state" && p.state === "idle") ? true : null));
    const states = (await events()).filter(([n]) => n === "agent://state").map(([, p]) => p.state);
    assert.deepEqual(states, ["speaking", "idle"]);
    assert.ok(
      (await events()).some(([n]) => n === "agent://tts-level"),
      "the neural voice was played",
    );
    assert.doesNotMatch(s.stderr(), /neural TTS failed/);

    await clear();
    assert.equal(await s.invoke("agent_preview_voice", { voice: "xx_none" }), null);
    await s.waitFor(() => (window.__voice.some(([n, p]) => n === "agent://state" && p.state === "idle") ? true : null), {
      timeout: 20000,
    });
    assert.match(s.stderr(), /\[agent\] neural TTS failed, using OS voice: voice 'xx_none' isn't in the pack\n/);

    assert.equal(await s.invoke("agent_delete_kokoro"), Math.floor(total / 1e6));
    assert.deepEqual(await s.invoke("agent_kokoro_status"), { downloaded: false, totalMb: 120 });
    const folder = join(home, ".local", "share", "com.halvex.desktop", "models", "kokoro");
    assert.deepEqual(readdirSync(folder), []);
  });

  it("takes the engine down with the application", async () => {
    const running = whisperStarts(app).at(-1);
    assert.ok(alive(running.pid));
    const appPid = running.ppid;
    process.kill(appPid, "SIGKILL");
    assert.ok(await waitGone([running.pid], 5000), "the engine ended with the application");
    assert.equal(existsSync(join(app.dir, "resources", "whisper-bin", "whisper-server")), true);
  });
});

// The voice agent's loopback stand-ins for the real application: the model host
// (tests/fixtures/model-host) and an install layout whose resource folder holds the stand-in
// `whisper-server` (tests/fixtures/fakebin/whisper-server) and a "voice-services.json" that points
// the application at them on free ports.
import { execFileSync, spawn } from "node:child_process";
import { createHash } from "node:crypto";
import { copyFileSync, existsSync, mkdirSync, mkdtempSync, readFileSync, writeFileSync, chmodSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { BUILD, freePort, ROOT } from "./driver.mjs";
import { makeAppDir } from "./app-dir.mjs";

export const FAKE_WHISPER = join(ROOT, "tests", "fixtures", "fakebin", "whisper-server");
export const FAKE_ESPEAK = join(ROOT, "tests", "fixtures", "fakespeech", "espeak-ng");
const MODEL_HOST = join(ROOT, "tests", "fixtures", "model-host");

export const sha256 = (bytes) => createHash("sha256").update(bytes).digest("hex");

/** Serves the files put into its folder; `base(mode)` is an address for voice-services.json. */
export async function startModelHost() {
  const root = mkdtempSync(join(tmpdir(), "halvex-model-host-"));
  const proc = spawn(MODEL_HOST, [root], { stdio: ["pipe", "pipe", "inherit"] });
  const port = await new Promise((ok, bad) => {
    let out = "";
    proc.stdout.on("data", (d) => {
      out += d.toString();
      const m = /^PORT (\d+)$/m.exec(out);
      if (m) ok(Number(m[1]));
    });
    proc.once("exit", (code) => bad(new Error(`model-host ended early (${code})`)));
  });
  return {
    root,
    base: (mode = "files") => `http://127.0.0.1:${port}/${mode}`,
    put: (name, bytes) => writeFileSync(join(root, name), bytes),
    requests: () => (existsSync(join(root, "requests.log")) ? readFileSync(join(root, "requests.log"), "utf8").trim().split("\n") : []),
    async stop() {
      proc.stdin.end();
      if (proc.exitCode === null) await new Promise((r) => proc.once("exit", r));
    },
  };
}

/**
 * An install layout (see app-dir.mjs) with the stand-in engine in resources/whisper-bin and
 * voice-services.json naming the model host, free ports and the digests of `files` ({name:
 * bytes}), which the application accepts beside each file's published one.
 */
export async function makeVoiceAppDir(host, files = {}, { mode = "files" } = {}) {
  const app = makeAppDir();
  const bin = join(app.dir, "resources", "whisper-bin");
  mkdirSync(bin, { recursive: true });
  copyFileSync(FAKE_WHISPER, join(bin, "whisper-server"));
  chmodSync(join(bin, "whisper-server"), 0o755);
  // The bundled phonemizer of the neural voice.
  const espeak = join(app.dir, "resources", "espeak");
  mkdirSync(espeak, { recursive: true });
  copyFileSync(FAKE_ESPEAK, join(espeak, "espeak-ng"));
  chmodSync(join(espeak, "espeak-ng"), 0o755);
  const enginePort = await freePort();
  const engineLockPort = await freePort();
  const digests = {};
  for (const [name, bytes] of Object.entries(files)) {
    host.put(name, bytes);
    digests[name] = sha256(bytes);
  }
  writeFileSync(
    join(app.dir, "resources", "voice-services.json"),
    JSON.stringify({
      speechModelBaseUrl: host.base(mode),
      kokoroBaseUrl: host.base(mode),
      enginePort,
      engineLockPort,
      sha256: digests,
    }),
  );
  return { ...app, enginePort, engineLockPort, whisperLog: join(app.dir, "whisper-starts.log") };
}

/** The tiny Kokoro model and voices pack of tests/fixtures/kokoro, made now: {model, voices} bytes. */
export function tinyKokoroFiles() {
  const dir = mkdtempSync(join(tmpdir(), "halvex-kokoro-"));
  execFileSync("/usr/bin/python3", [join(ROOT, "tests", "fixtures", "kokoro", "make_fixtures.py"), dir]);
  return { model: readFileSync(join(dir, "model-tokens.onnx")), voices: readFileSync(join(dir, "voices-stored.npz")) };
}

/** The real engine, as the build makes it from whisper.cpp's source. */
export const BUILT_WHISPER = join(BUILD, "whisper-bin", "whisper-server");

/** The tiny speech model that the real engine loads (tests/support/tiny_whisper_model.h), made now. */
export function tinyWhisperModel() {
  const file = join(mkdtempSync(join(tmpdir(), "halvex-whisper-model-")), "model.bin");
  execFileSync(join(BUILD, "write-tiny-whisper-model"), [file]);
  return readFileSync(file);
}

/** Puts the real engine into the layout's resource folder, where the stand-in was. */
export function useBuiltWhisper(app) {
  const program = join(app.dir, "resources", "whisper-bin", "whisper-server");
  copyFileSync(BUILT_WHISPER, program);
  chmodSync(program, 0o755);
}

/** The stand-in engine's start records ({argv, cwd, pid, ppid}). */
export function whisperStarts(app) {
  if (!existsSync(app.whisperLog)) return [];
  return readFileSync(app.whisperLog, "utf8")
    .trim()
    .split("\n")
    .filter(Boolean)
    .map((l) => JSON.parse(l));
}

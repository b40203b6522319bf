// The Halvex Voice stand-ins of tests/fixtures/voice for end-to-end tests: where the fake setup
// program installs the fake application (HALVEX_VOICE_EXE), the logs both keep, and a private
// TMPDIR for downloaded setup programs. The fake application records its start and ends.
import {
  existsSync,
  mkdirSync,
  mkdtempSync,
  readFileSync,
  rmSync,
} from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { ROOT } from "./driver.mjs";

export const FAKE_VOICE_APP = join(
  ROOT,
  "tests",
  "fixtures",
  "voice",
  "halvex-voice",
);
export const FAKE_VOICE_SETUP = join(
  ROOT,
  "tests",
  "fixtures",
  "voice",
  "halvex-voice-setup",
);

const lines = (file) =>
  existsSync(file)
    ? readFileSync(file, "utf8").split("\n").filter(Boolean)
    : [];

export function makeFakeVoice() {
  const dir = mkdtempSync(join(tmpdir(), "halvex-voice-"));
  const exe = join(dir, "Halvex Voice", "halvex-voice");
  const tmp = join(dir, "tmp");
  mkdirSync(tmp);
  const appLog = join(dir, "voice.log");
  const setupLog = join(dir, "setup.log");
  const setupWhere = join(dir, "setup-where.log");
  return {
    exe,
    folder: dirname(exe),
    tmp,
    /** The application's environment: where it looks, and where the stand-ins record. */
    env: {
      HALVEX_VOICE_EXE: exe,
      HALVEX_FAKE_VOICE_APP: FAKE_VOICE_APP,
      HALVEX_FAKE_VOICE_LOG: appLog,
      HALVEX_FAKE_SETUP_LOG: setupLog,
      HALVEX_FAKE_SETUP_WHERE: setupWhere,
      TMPDIR: tmp,
    },
    /** The application's starts: "args=<arguments> cwd=<folder>". */
    appStarts: () => lines(appLog),
    setupRuns: () => lines(setupLog),
    /** Where each run of the setup program sat: "<path> <folder mode> <file mode>". */
    setupPlaces: () => lines(setupWhere),
    remove() {
      rmSync(dir, { recursive: true, force: true });
    },
  };
}

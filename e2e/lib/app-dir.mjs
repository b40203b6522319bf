// A private copy of the application's install layout for tests that need programs beside it:
// the real binary (hard-linked, so it finds "resources" next to itself) and a resource folder
// holding the fake sidecar. The build's own binary never gets a resource folder with fakes.
import { chmodSync, copyFileSync, existsSync, linkSync, mkdirSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import { join } from "node:path";
import { APP_BINARY, BUILD, ROOT } from "./driver.mjs";

export const FAKE_SIDECAR = join(ROOT, "tests", "fixtures", "halvexos-host");
export const EXIT_RECORDER = join(ROOT, "e2e", "lib", "record-exit.sh");

export function makeAppDir() {
  const dir = mkdtempSync(join(BUILD, "e2e-app-"));
  const binary = join(dir, "halvex-desktop");
  try {
    linkSync(APP_BINARY, binary);
  } catch {
    copyFileSync(APP_BINARY, binary);
    chmodSync(binary, 0o755);
  }
  const host = join(dir, "resources", "halvexos-host");
  mkdirSync(host, { recursive: true });
  copyFileSync(FAKE_SIDECAR, join(host, "halvexos-host"));
  chmodSync(join(host, "halvexos-host"), 0o755);
  return {
    dir,
    binary,
    sidecarLog: join(dir, "sidecar.log"),
    exitStatusFile: join(dir, "exit-status"),
    /** The fake sidecar's start record ({pid, ppid, ...}), once it has started. */
    sidecarRecords() {
      if (!existsSync(this.sidecarLog)) return [];
      return readFileSync(this.sidecarLog, "utf8").trim().split("\n").filter(Boolean).map((l) => JSON.parse(l));
    },
    exitStatus() {
      return existsSync(this.exitStatusFile) ? readFileSync(this.exitStatusFile, "utf8").trim() : null;
    },
    remove() {
      rmSync(dir, { recursive: true, force: true });
    },
  };
}

export function alive(pid) {
  try {
    process.kill(pid, 0);
    return true;
  } catch {
    return false;
  }
}

// Start-up and the shell's own commands through the real bridge.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdtempSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";
import { APP_BINARY, launch, rejection } from "../lib/driver.mjs";


describe("shell commands", () => {
  let s;
  before(async () => {
    s = await launch();
  });
  after(async () => s?.close());

  it("answers unknown names and bad arguments with the exact texts", async () => {
    assert.equal(await rejection(s.invoke("Get_home_dir")), "Command Get_home_dir not found");
    assert.equal(
      await rejection(s.invoke("path_exists", {})),
      "invalid args `path` for command `path_exists`: command path_exists missing required key path",
    );
    assert.equal(
      await rejection(s.invoke("open_in_vscode", { path: 5 })),
      "invalid args `path` for command `open_in_vscode`: invalid type: integer `5`, expected a string",
    );
  });

  it("answers the five shell commands", async () => {
    assert.equal(await s.invoke("get_app_version"), "0.9.6");
    assert.equal(await s.invoke("get_home_dir"), s.home);
    assert.equal(await s.invoke("path_exists", { path: s.home }), true);
    assert.equal(await s.invoke("path_exists", { path: "" }), false);
  });

  it("publishes the model proxy's reserved address to both windows", async () => {
    const main = await s.run(() => window.__HALVEX_MODEL_PROXY__);
    assert.match(main, /^http:\/\/127\.0\.0\.1:\d+$/);
    await s.switchTo("snip");
    assert.equal(await s.run(() => window.__HALVEX_MODEL_PROXY__), main);
    await s.switchTo("main");
  });
});

describe("start-up without a loopback port", () => {
  let s;
  before(async () => {
    // A shim that makes binds to a system-chosen IPv4 port fail, as on a machine without a
    // loopback interface; only the application gets it (through a wrapper), and the automation
    // channel, which binds a fixed port, keeps working.
    const dir = mkdtempSync(join(tmpdir(), "halvex-nobind-"));
    const src = join(dir, "nobind.c");
    writeFileSync(
      src,
      `#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <netinet/in.h>
#include <sys/socket.h>
int bind(int fd, const struct sockaddr *a, socklen_t l) {
  if (a && a->sa_family == AF_INET && ((const struct sockaddr_in *)a)->sin_port == 0) { errno = EADDRNOTAVAIL; return -1; }
  int (*real)(int, const struct sockaddr *, socklen_t) = dlsym(RTLD_NEXT, "bind");
  return real(fd, a, l);
}
`,
    );
    const lib = join(dir, "nobind.so");
    execFileSync("cc", ["-shared", "-fPIC", "-o", lib, src, "-ldl"]);
    const wrapper = join(dir, "halvex-desktop");
    writeFileSync(wrapper, `#!/bin/sh\nLD_PRELOAD=${lib} exec ${APP_BINARY} "$@"\n`, { mode: 0o755 });
    s = await launch({ binary: wrapper });
  });
  after(async () => s?.close());

  it("logs one line, opens its windows and publishes no proxy address", async () => {
    assert.equal(await s.run(() => typeof window.__HALVEX_MODEL_PROXY__), "undefined");
    const lines = s.stderr().split("\n").filter((l) => l.startsWith("[model_proxy] not starting: "));
    assert.equal(lines.length, 1, s.stderr());
    assert.match(lines[0], /^\[model_proxy\] not starting: couldn't bind reasoning proxy: /);
  });
});

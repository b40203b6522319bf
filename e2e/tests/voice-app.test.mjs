// The Halvex Voice application from the real program: installed from a loopback update channel
// (a slow download, so its progress shows), opened, refused a quit it can't do, and updated.
import assert from "node:assert/strict";
import { existsSync, readdirSync } from "node:fs";
import { basename, dirname } from "node:path";
import { after, before, describe, it } from "node:test";
import { launch, rejection } from "../lib/driver.mjs";
import { FAKE_VOICE_SETUP, makeFakeVoice } from "../lib/fake-voice.mjs";
import { clickText, waitForText } from "../lib/ui.mjs";
import { startUpdateService } from "../lib/update-service.mjs";

describe("Halvex Voice application", () => {
  let service, voice, s;
  before(async () => {
    service = await startUpdateService();
    service.publishVoice("1.4.0", FAKE_VOICE_SETUP, "Quicker start");
    // Ten pieces over three seconds: long enough to see the download's progress.
    service.serveFile("halvex-voice-setup.exe.slow", "3");
    voice = makeFakeVoice();
    s = await launch({
      env: { ...voice.env, HALVEX_VOICE_UPDATE_URL: `  ${service.base}/ ` },
    });
  });
  after(async () => {
    await s?.close();
    service?.stop();
    voice?.remove();
  });

  const voiceButton = () =>
    s.waitFor(
      () =>
        document
          .querySelector('button[aria-label="Halvex Voice"]')
          ?.getAttribute("title") ?? null,
    );
  const installButton = () =>
    s.run(
      () =>
        [...document.querySelectorAll(".settings-page button")]
          .map((b) => `${b.textContent}${b.disabled ? " (disabled)" : ""}`)
          .join(" | ") || null,
    );

  it("installs from the channel with progress, then offers to open it", async () => {
    assert.equal(await voiceButton(), "Install & start Halvex Voice");
    await clickText(s, 'button[aria-label="Settings"]');
    await clickText(
      s,
      'nav[aria-label="Settings sections"] button',
      "Halvex Voice",
    );
    await waitForText(s, "Not installed yet.");
    await clickText(s, ".settings-page button", "Install Halvex Voice");

    await s.waitFor(() =>
      document
        .querySelector(".settings-page [role=status]")
        ?.textContent.includes("Downloading Halvex Voice…")
        ? true
        : null,
    );
    assert.match(
      await installButton(),
      /Downloading Halvex Voice… \(disabled\)/,
    );
    assert.deepEqual(voice.setupRuns(), []);

    await waitForText(s, "Open Halvex Voice", 30000);
    assert.deepEqual(voice.setupRuns(), ["setup /S"]);
    await s.waitFor(() =>
      document.body.textContent.includes("Installed") ? true : null,
    );
    assert.ok(
      await s.run((exe) => document.body.textContent.includes(exe), voice.exe),
    );
    await s.waitFor(
      () =>
        null === document.querySelector(".settings-page [role=status]") || null,
    );
    assert.deepEqual(voice.appStarts(), [
      `args=--background cwd=${voice.folder}`,
    ]);

    // The setup program ran from a private folder of its own, not under the shared name, and
    // that folder went with the install.
    const [place] = voice.setupPlaces();
    const [ran, folderMode, fileMode] = place.split(" ");
    assert.equal(dirname(dirname(ran)), voice.tmp);
    assert.match(basename(dirname(ran)), /^halvex-voice-/);
    assert.deepEqual([folderMode, fileMode], ["700", "700"]);
    assert.equal(existsSync(dirname(ran)), false);
    assert.deepEqual(
      readdirSync(voice.tmp).filter((n) => n.startsWith("halvex-voice")),
      [],
    );
  });

  it("opens it in front, and says it isn't running when asked to quit", async () => {
    await clickText(s, ".settings-page button", "Open Halvex Voice");
    await until(
      () => voice.appStarts().length === 2,
      "the application's second start",
    );
    assert.equal(voice.appStarts()[1], `args= cwd=${voice.folder}`);
    // Whether it runs can't be seen on this system: no Quit is offered, and the command refuses.
    assert.doesNotMatch(await installButton(), /Quit/);
    assert.equal(
      await rejection(s.invoke("voice_quit")),
      "Halvex Voice isn't running.",
    );
    // The title bar's button reads the status every five seconds.
    await s.waitFor(
      () =>
        document.querySelector('button[aria-label="Halvex Voice"]')?.title ===
        "Start Halvex Voice"
          ? true
          : null,
      { timeout: 15000 },
    );
  });

  it("checks the channel and installs the offered build", async () => {
    service.serveFile("halvex-voice-setup.exe.slow", "0");
    await clickText(s, ".settings-page button", "Check for updates");
    await waitForText(s, "Halvex Voice 1.4.0 is available.");
    await waitForText(s, "Quicker start");
    await clickText(s, ".settings-page button", "Update & Restart");
    await until(
      () => voice.setupRuns().length === 2,
      "the second setup run",
      30000,
    );
    await until(
      () => voice.appStarts().length === 3,
      "the start after the update",
      30000,
    );
    assert.equal(voice.appStarts()[2], `args=--background cwd=${voice.folder}`);
    await s.waitFor(() =>
      document.body.textContent.includes(
        "Check the Voice update channel for a newer build.",
      )
        ? true
        : null,
    );
  });
});

async function until(done, what, timeout = 10000) {
  const deadline = Date.now() + timeout;
  while (!done()) {
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 100));
  }
}

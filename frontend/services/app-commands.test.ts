import { afterEach, describe, expect, it } from "vitest";
import { installFakeBridge, type FakeBridge } from "../platform/fake-bridge";
import * as commands from "./app-commands";

describe("update and voice application wrappers", () => {
  let fake: FakeBridge;
  afterEach(() => fake.uninstall());

  it.each([
    ["checkAppUpdate", "check_for_updates"],
    ["installAppUpdate", "install_update"],
    ["voiceAppStatus", "voice_status"],
    ["voiceAppInstall", "voice_install"],
    ["voiceAppLaunch", "voice_launch"],
    ["voiceAppQuit", "voice_quit"],
    ["voiceAppRestart", "voice_restart"],
    ["voiceAppCheckUpdate", "voice_check_update"],
    ["voiceAppUpdate", "voice_update"],
  ] as const)("%s invokes %s without arguments and passes its error through", async (name, cmd) => {
    fake = installFakeBridge({
      [cmd]: () => {
        throw `${cmd} failed`;
      },
    });
    await expect(commands[name]()).rejects.toBe(`${cmd} failed`);
    expect(fake.calls).toEqual([{ cmd, args: {} }]);
  });

  it("passes each progress text to the callback until stopped", async () => {
    fake = installFakeBridge();
    const seen: string[] = [];
    const stop = await commands.onVoiceAppSetupProgress((t) => seen.push(t));
    fake.emit("voice-setup://progress", "Downloading…");
    fake.emit("voice-setup://progress", { not: "text" });
    stop();
    fake.emit("voice-setup://progress", "late");
    expect(seen).toEqual(["Downloading…"]);
  });
});

import { afterEach, describe, expect, it } from "vitest";
import { installFakeBridge, type FakeBridge } from "../platform/fake-bridge";
import { chooseProjectFolder, getAppVersion, getHomeDir, openInVsCode, pathExists, revealInFileManager } from "./commands";

const fail = (text: string) => () => {
  throw text;
};

describe("shell command wrappers", () => {
  let fake: FakeBridge;
  afterEach(() => fake.uninstall());

  it.each([
    ["the native answer", () => "/home/u", () => "/other", "/home/u"],
    ["the path plugin's folder without trailing separators when the answer is empty", () => "", () => "/home/u/\\/", "/home/u"],
    ["the path plugin's folder when the command fails", fail("boom"), () => "/root", "/root"],
    ["the empty text when both fail", fail("boom"), fail("no path"), ""],
    ["the empty text for a home of /", () => "", () => "/", ""],
  ])("getHomeDir gives %s", async (_label, native, plugin, expected) => {
    fake = installFakeBridge({ get_home_dir: native, "plugin:path|resolve_directory": plugin });
    await expect(getHomeDir()).resolves.toBe(expected);
  });

  it.each([
    ["pathExists", () => pathExists("/tmp"), "path_exists", { path: "/tmp" }],
    ["openInVsCode", () => openInVsCode("/p"), "open_in_vscode", { path: "/p" }],
    ["revealInFileManager", () => revealInFileManager("/p/f"), "reveal_in_file_manager", { path: "/p/f" }],
    ["getAppVersion", () => getAppVersion(), "get_app_version", {}],
  ])("%s invokes %s", async (_name, call, cmd, args) => {
    fake = installFakeBridge({ [cmd]: () => "answer" });
    await expect(call()).resolves.toBe("answer");
    expect(fake.calls).toEqual([{ cmd, args }]);
  });

  it("passes a command's error sentence through unchanged", async () => {
    const text = "Couldn't open the file manager: No such file or directory (os error 2)";
    fake = installFakeBridge({ reveal_in_file_manager: fail(text) });
    await expect(revealInFileManager("/x")).rejects.toBe(text);
  });

  it.each([
    ["/home/u/code", { defaultPath: "/home/u/code" }],
    ["   ", {}],
    [null, {}],
  ])("chooseProjectFolder(%j) opens a single-folder chooser", async (start, extra) => {
    fake = installFakeBridge({ "plugin:dialog|open": () => "/picked" });
    await expect(chooseProjectFolder(start)).resolves.toBe("/picked");
    expect(fake.calls[0].args).toEqual({ directory: true, title: "Choose a project folder", multiple: false, ...extra });
  });

  it("chooseProjectFolder gives null when cancelled", async () => {
    fake = installFakeBridge({ "plugin:dialog|open": () => null });
    await expect(chooseProjectFolder()).resolves.toBeNull();
  });
});

import { afterEach, describe, expect, it } from "vitest";
import { installFakeBridge, type FakeBridge } from "./fake-bridge";
import { basename, dirname, extname, homeDir, isAbsolute, join, normalize, resolve } from "./path";

describe("path helpers", () => {
  it.each([
    ["", "."],
    ["/", "/"],
    ["a//b/./c/", "a/b/c"],
    ["/a/../../b", "/b"],
    ["../a/../..", "../.."],
    ["a/..", "."],
  ])("normalize(%j) = %j", (p, out) => expect(normalize(p)).toBe(out));

  it.each([
    [["/home/u", "proj", "src"], "/home/u/proj/src"],
    [["a", "", "b/"], "a/b"],
    [[], "."],
    [["/x", "../y"], "/y"],
  ])("join(%j) = %j", (parts, out) => expect(join(...parts)).toBe(out));

  it.each([
    [["/a", "b", "/c", "d"], "/c/d"],
    [["rel"], "/rel"],
    [["/a/b", ".."], "/a"],
  ])("resolve(%j) = %j", (parts, out) => expect(resolve(...parts)).toBe(out));

  it.each([
    ["/home/u/file.txt", "/home/u", "file.txt", ".txt"],
    ["/home/u/dir/", "/home/u", "dir", ""],
    ["/file", "/", "file", ""],
    ["/", "/", "", ""],
    ["name", ".", "name", ""],
    [".bashrc", ".", ".bashrc", ""],
    ["a/b.tar.gz", "a", "b.tar.gz", ".gz"],
  ])("%j: dirname %j, basename %j, extname %j", (p, dir, base, ext) => {
    expect(dirname(p)).toBe(dir);
    expect(basename(p)).toBe(base);
    expect(extname(p)).toBe(ext);
  });

  it("basename drops a given extension", () => {
    expect(basename("/a/b.txt", ".txt")).toBe("b");
    expect(basename("/a/.txt", ".txt")).toBe(".txt");
  });

  it.each([
    ["/a", true],
    ["a", false],
    ["", false],
  ])("isAbsolute(%j) = %s", (p, out) => expect(isAbsolute(p)).toBe(out));
});

describe("homeDir", () => {
  let fake: FakeBridge;
  afterEach(() => fake.uninstall());

  it("asks the path plugin for the home folder", async () => {
    fake = installFakeBridge({ "plugin:path|resolve_directory": () => "/home/u" });
    await expect(homeDir()).resolves.toBe("/home/u");
    expect(fake.calls[0].args).toEqual({ directory: "home" });
  });

  it("fails when the answer is empty", async () => {
    fake = installFakeBridge({ "plugin:path|resolve_directory": () => "" });
    await expect(homeDir()).rejects.toBe("The home folder is unknown.");
  });
});

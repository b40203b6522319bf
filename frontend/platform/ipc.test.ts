import { afterEach, describe, expect, it } from "vitest";
import { installFakeBridge, type FakeBridge } from "./fake-bridge";
import { errorText, invoke, listen } from "./ipc";

describe("ipc", () => {
  let fake: FakeBridge | undefined;
  afterEach(() => fake?.uninstall());

  it("rejects with the plain error string when no bridge exists", async () => {
    await expect(invoke("get_home_dir")).rejects.toBe("The native bridge is not available in this page.");
  });

  it("passes arguments through and returns the answer", async () => {
    fake = installFakeBridge({ path_exists: (a) => a.path === "/tmp" });
    await expect(invoke("path_exists", { path: "/tmp" })).resolves.toBe(true);
    expect(fake.calls).toEqual([{ cmd: "path_exists", args: { path: "/tmp" } }]);
  });

  it("delivers events until unlistened", async () => {
    fake = installFakeBridge();
    const seen: unknown[] = [];
    const off = await listen("terminal://output", (e) => seen.push(e.payload));
    fake.emit("terminal://output", { id: "a", data: "x" });
    off();
    fake.emit("terminal://output", { id: "a", data: "y" });
    expect(seen).toEqual([{ id: "a", data: "x" }]);
  });

  it.each([
    ["plain", "plain"],
    [new Error("boom"), "boom"],
    [{ a: 1 }, '{"a":1}'],
  ])("errorText(%j)", (input, text) => {
    expect(errorText(input)).toBe(text);
  });
});

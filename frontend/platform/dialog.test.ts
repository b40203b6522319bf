import { afterEach, describe, expect, it } from "vitest";
import { message, openDialog } from "./dialog";
import { installFakeBridge, type FakeBridge } from "./fake-bridge";

describe("dialogs", () => {
  let fake: FakeBridge;
  afterEach(() => fake.uninstall());

  it("opens a folder chooser with single selection and leaves out unset options", async () => {
    fake = installFakeBridge({ "plugin:dialog|open": () => "/home/u/proj" });
    await expect(openDialog({ directory: true, title: "Pick" })).resolves.toBe("/home/u/proj");
    expect(fake.calls[0].args).toEqual({ directory: true, title: "Pick", multiple: false });
  });

  it.each([[null], [["/a", "/b"]], [42]])("reads the answer %j as cancelled", async (answer) => {
    fake = installFakeBridge({ "plugin:dialog|open": () => answer });
    await expect(openDialog()).resolves.toBeNull();
  });

  it("passes the native error through", async () => {
    fake = installFakeBridge({
      "plugin:dialog|open": () => {
        throw "Command plugin:dialog|open not allowed by ACL";
      },
    });
    await expect(openDialog()).rejects.toBe("Command plugin:dialog|open not allowed by ACL");
  });

  it.each([
    [true, true],
    [false, false],
    [null, false],
  ])("message answers %j as %s", async (answer, expected) => {
    fake = installFakeBridge({ "plugin:dialog|message": () => answer });
    await expect(message("Sure?", { kind: "warning", cancelLabel: "No" })).resolves.toBe(expected);
    expect(fake.calls[0].args).toEqual({ message: "Sure?", kind: "warning", cancelLabel: "No" });
  });
});

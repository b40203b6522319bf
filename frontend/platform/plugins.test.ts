import { afterEach, describe, expect, it } from "vitest";
import { appIdentifier, appName, appVersion } from "./app-info";
import { emit, emitTo } from "./event";
import { installFakeBridge, type FakeBridge } from "./fake-bridge";
import { deleteSecret, getSecret, setSecret } from "./secrets";

describe("small plugin wrappers", () => {
  let fake: FakeBridge;
  afterEach(() => fake.uninstall());

  it.each([
    ["appName", () => appName(), "plugin:app|name", {}],
    ["appVersion", () => appVersion(), "plugin:app|version", {}],
    ["appIdentifier", () => appIdentifier(), "plugin:app|identifier", {}],
    ["emit", () => emit("halvex://x", { a: 1 }), "plugin:event|emit", { event: "halvex://x", payload: { a: 1 } }],
    ["emit without payload", () => emit("snip://close"), "plugin:event|emit", { event: "snip://close", payload: null }],
    ["emitTo", () => emitTo("snip", "snip://open", 3), "plugin:event|emit_to", { target: "snip", event: "snip://open", payload: 3 }],
    ["setSecret", () => setSecret("relayToken", "v"), "plugin:secrets|set", { key: "relayToken", value: "v" }],
    ["deleteSecret", () => deleteSecret("relayToken"), "plugin:secrets|delete", { key: "relayToken" }],
  ])("%s invokes %s", async (_name, call, cmd, args) => {
    fake = installFakeBridge({ [cmd]: () => null });
    await call();
    expect(fake.calls).toEqual([{ cmd, args }]);
  });

  it.each([
    ["a stored secret", "s3cret", "s3cret"],
    ["no entry", null, null],
    ["a non-text answer", 5, null],
  ])("getSecret reads %s", async (_label, answer, expected) => {
    fake = installFakeBridge({ "plugin:secrets|get": () => answer });
    await expect(getSecret("agentGroqApiKey")).resolves.toBe(expected);
    expect(fake.calls[0].args).toEqual({ key: "agentGroqApiKey" });
  });
});

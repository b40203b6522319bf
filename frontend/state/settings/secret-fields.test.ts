import { describe, expect, it } from "vitest";
import { newMachine } from "../../workflows/model/machines";
import { defaultSettings, type AppSettings } from "./defaults";
import { collectSecrets, hydrationPatch, withoutSecrets } from "./secret-fields";

const settings = (patch: Partial<AppSettings> = {}): AppSettings => ({ ...defaultSettings, ...patch });

describe("secret fields", () => {
  it("collects every credential under its store key", () => {
    const s = settings({
      agentGroqApiKey: "gsk_x",
      machines: [newMachine({ id: "machine_1", token: "t0k" }), newMachine({ id: "machine_2" })],
    });
    expect(collectSecrets(s)).toEqual({ agentGroqApiKey: "gsk_x", relayToken: "", machine_1: "t0k", machine_2: "" });
  });

  it("strips credentials from the stored copy and leaves the rest", () => {
    const s = settings({
      agentGroqApiKey: "gsk_x",
      relayToken: "r3l",
      machines: [newMachine({ id: "machine_1", token: "t0k", name: "Box" })],
    });
    const stored = withoutSecrets(s);
    const text = JSON.stringify(stored);
    for (const secret of ["gsk_x", "r3l", "t0k"]) expect(text).not.toContain(secret);
    expect(stored).not.toHaveProperty("agentGroqApiKey");
    expect(stored.machines).toEqual([
      { id: "machine_1", name: "Box", endpoint: "", model: "", share: "", modelOptions: {}, knownModels: [] },
    ]);
    expect(stored.theme).toBe("ember");
    expect(s.agentGroqApiKey).toBe("gsk_x");
  });

  it.each([
    ["fills untouched fields", "", "", { agentGroqApiKey: "gsk_x" }, { agentGroqApiKey: "gsk_x" }],
    ["keeps a field the user edited", "", "typed", { agentGroqApiKey: "gsk_x" }, null],
    ["ignores empty findings", "", "", { agentGroqApiKey: "" }, null],
    ["no change when already equal", "gsk_x", "gsk_x", { agentGroqApiKey: "gsk_x" }, null],
  ])("hydration %s", (_label, loadedKey, currentKey, found, expected) => {
    const loaded = settings({ agentGroqApiKey: loadedKey });
    const current = settings({ agentGroqApiKey: currentKey });
    expect(hydrationPatch(current, loaded, found)).toEqual(expected);
  });

  it("hydrates machine tokens only for machines known at load whose token is unchanged", () => {
    const loaded = settings({ machines: [newMachine({ id: "m1" }), newMachine({ id: "m2" })] });
    const current = settings({
      machines: [newMachine({ id: "m1" }), newMachine({ id: "m2", token: "edited" }), newMachine({ id: "m3" })],
    });
    const patch = hydrationPatch(current, loaded, { m1: "a", m2: "b", m3: "c" });
    expect(patch?.machines?.map((m) => m.token)).toEqual(["a", "edited", ""]);
  });
});

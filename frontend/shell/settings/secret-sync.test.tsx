import { act, render } from "@testing-library/react";
import { useEffect, useState } from "react";
import { afterEach, describe, expect, it } from "vitest";
import { installFakeBridge, type FakeBridge } from "../../platform/fake-bridge";
import { newMachine } from "../../workflows/model/machines";
import { defaultSettings, type AppSettings } from "../../state/settings/defaults";
import { withoutSecrets } from "../../state/settings/secret-fields";
import { SecretSync, useSecretSettings } from "./secret-sync";

const STATE_KEY = "halvex.desktop.state.v1";
const flush = () =>
  act(async () => {
    for (let i = 0; i < 5; i++) await new Promise((r) => setTimeout(r, 0));
  });

function installSecretStore(initial: Record<string, string> = {}, fail = false) {
  const store = new Map(Object.entries(initial));
  const guard = () => {
    if (fail) throw "Secret Service unavailable";
  };
  const fake = installFakeBridge({
    "plugin:secrets|get": (a) => (guard(), store.get(String(a.key)) ?? null),
    "plugin:secrets|set": (a) => (guard(), void store.set(String(a.key), String(a.value))),
    "plugin:secrets|delete": (a) => (guard(), void store.delete(String(a.key))),
  });
  return { store, fake };
}

// A stand-in for the application store: settings in memory, written to the state document
// without credentials after every change, as the real store does.
let setFromTest: (patch: Partial<AppSettings>) => void = () => {};
let current: AppSettings = defaultSettings;
function SettingsHost() {
  const [settings, setSettings] = useState<AppSettings>(() => {
    const raw = localStorage.getItem(STATE_KEY);
    return { ...defaultSettings, ...(raw ? JSON.parse(raw).settings : {}) };
  });
  const update = (patch: Partial<AppSettings>) => setSettings((s) => ({ ...s, ...patch }));
  setFromTest = update;
  current = settings;
  useSecretSettings(settings, update);
  useEffect(() => {
    localStorage.setItem(STATE_KEY, JSON.stringify({ settings: withoutSecrets(settings) }));
  }, [settings]);
  return null;
}

describe("credentials in the secret store", () => {
  let fake: FakeBridge | undefined;
  afterEach(() => fake?.uninstall());

  it("round-trips credentials through the store and never through local storage", async () => {
    const secrets = installSecretStore();
    fake = secrets.fake;
    const first = render(<SettingsHost />);
    await flush();
    act(() => setFromTest({ agentGroqApiKey: "gsk_x", machines: [newMachine({ id: "machine_1", token: "t0k" })] }));
    await flush();
    expect(localStorage.getItem(STATE_KEY)).not.toContain("gsk_x");
    expect(localStorage.getItem(STATE_KEY)).not.toContain("t0k");
    expect(Object.fromEntries(secrets.store)).toEqual({ agentGroqApiKey: "gsk_x", machine_1: "t0k" });
    first.unmount();

    render(<SettingsHost />);
    expect(current.agentGroqApiKey).toBe("");
    await flush();
    expect(current.agentGroqApiKey).toBe("gsk_x");
    expect(current.machines[0].token).toBe("t0k");
    expect(localStorage.getItem(STATE_KEY)).not.toContain("gsk_x");
  });

  it("does not clobber a credential typed while the store was being read", async () => {
    let release!: () => void;
    const gate = new Promise<void>((r) => (release = r));
    const secrets = installSecretStore({ agentGroqApiKey: "old" });
    fake = secrets.fake;
    fake.handle("plugin:secrets|get", async (a) => {
      await gate;
      return secrets.store.get(String(a.key)) ?? null;
    });
    render(<SettingsHost />);
    act(() => setFromTest({ agentGroqApiKey: "typed" }));
    release();
    await flush();
    expect(current.agentGroqApiKey).toBe("typed");
    expect(secrets.store.get("agentGroqApiKey")).toBe("typed");
  });

  it("moves a credential left in an old state document into the store", async () => {
    localStorage.setItem(STATE_KEY, JSON.stringify({ settings: { relayToken: "legacy" } }));
    const secrets = installSecretStore();
    fake = secrets.fake;
    render(<SettingsHost />);
    await flush();
    expect(secrets.store.get("relayToken")).toBe("legacy");
    expect(localStorage.getItem(STATE_KEY)).not.toContain("legacy");
  });

  it("deletes a credential that was emptied, and the token of a removed machine", async () => {
    const secrets = installSecretStore({ agentGroqApiKey: "k", machine_1: "t" });
    fake = secrets.fake;
    localStorage.setItem(STATE_KEY, JSON.stringify({ settings: { machines: [newMachine({ id: "machine_1" })] } }));
    render(<SettingsHost />);
    await flush();
    expect(current.machines[0].token).toBe("t");
    act(() => setFromTest({ agentGroqApiKey: "", machines: [] }));
    await flush();
    expect(Object.fromEntries(secrets.store)).toEqual({});
  });

  it("keeps credentials in memory only when no secret store answers", async () => {
    const secrets = installSecretStore({}, true);
    fake = secrets.fake;
    render(<SettingsHost />);
    await flush();
    act(() => setFromTest({ agentGroqApiKey: "mem" }));
    await flush();
    expect(current.agentGroqApiKey).toBe("mem");
    expect(localStorage.getItem(STATE_KEY)).not.toContain("mem");
    expect(fake.calls.filter((c) => c.cmd !== "plugin:secrets|get")).toEqual([]);
  });

  it("writes nothing before the store was read", async () => {
    const secrets = installSecretStore({ agentGroqApiKey: "kept" });
    fake = secrets.fake;
    const sync = new SecretSync();
    await sync.persist({ ...defaultSettings });
    expect(secrets.store.get("agentGroqApiKey")).toBe("kept");
    expect(fake.calls).toEqual([]);
  });
});

import { act, fireEvent, screen } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { renderApp, settle, type AppHarness } from "../../test/render-app";
import { AiMachinesSettings } from "./AiMachinesSettings";

let harness: AppHarness | undefined;
afterEach(() => {
  harness?.unmount();
  harness = undefined;
});

const settings = () => harness!.app().state.settings;
const catalog = (models: string[], context: number | null = null) => ({
  models,
  context,
  details: models.map((id) => ({ id, status: "loaded", context })),
});
const type = (label: string, value: string) => fireEvent.change(screen.getByLabelText(label), { target: { value } });

function deferred<T>() {
  let resolve!: (v: T) => void;
  const promise = new Promise<T>((r) => (resolve = r));
  return { promise, resolve };
}

describe("AI machines settings", () => {
  it("adds a first machine, checks it and takes its preferred model", async () => {
    harness = await renderApp({ local_models: () => catalog(["m1", "qwen3.8-27b"], 32768) }, <AiMachinesSettings />);
    expect(screen.getByText("No machines yet")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Add a machine" }));
    const [machine] = settings().machines;
    expect(machine).toMatchObject({ name: "My AI machine", endpoint: "" });
    expect(machine.id).toMatch(/^machine_/);
    expect(settings().defaultMachineId).toBe(machine.id);
    expect(screen.getByText("Needs an address")).toBeTruthy();

    type("Address", "  http://box:1234/v1  ");
    await settle();
    const asked = harness.fake.calls.filter((c) => c.cmd === "local_models");
    expect(asked.at(-1)?.args).toEqual({ endpoint: "http://box:1234/v1", token: null });
    expect(screen.getByText("● 2 models available · 32k context.")).toBeTruthy();
    expect(screen.getByText("Connected")).toBeTruthy();
    expect(settings().machines[0]).toMatchObject({ knownModels: ["m1", "qwen3.8-27b"], model: "qwen3.8-27b" });
    expect(screen.getByText("Customize Qwen3.8-27B")).toBeTruthy();
  });

  it("drops a check answer that comes back after the address changed, and shows failures", async () => {
    const late = deferred<ReturnType<typeof catalog>>();
    const answers: ((args: Record<string, unknown>) => unknown)[] = [
      () => late.promise,
      () => Promise.reject("Could not reach http://b:2."),
    ];
    harness = await renderApp({ local_models: (args) => answers.shift()!(args) }, <AiMachinesSettings />);
    fireEvent.click(screen.getByRole("button", { name: "Add a machine" }));
    type("Address", "http://a:1");
    await settle();
    type("Address", "http://b:2");
    await settle();
    await act(async () => late.resolve(catalog(["stale"])));
    await settle();
    expect(screen.getByText("○ Could not reach http://b:2.")).toBeTruthy();
    expect(screen.getByText("Offline")).toBeTruthy();
    expect(settings().machines[0].knownModels).toEqual([]);
  });

  it("moves the default to the first remaining machine when the default is removed", async () => {
    harness = await renderApp({ local_models: () => catalog([]) }, <AiMachinesSettings />);
    fireEvent.click(screen.getByRole("button", { name: "Add a machine" }));
    fireEvent.click(screen.getByRole("button", { name: "Add another machine" }));
    fireEvent.click(screen.getByRole("button", { name: "Add another machine" }));
    const [a, b, c] = settings().machines.map((m) => m.id);
    expect(settings().machines.map((m) => m.name)).toEqual(["My AI machine", "", ""]);
    fireEvent.click(screen.getByRole("button", { name: "Use by default" }));
    expect(settings().defaultMachineId).toBe(c);
    fireEvent.click(screen.getByRole("button", { name: "Remove" }));
    expect(settings().machines.map((m) => m.id)).toEqual([a, b]);
    expect(settings().defaultMachineId).toBe(a);
    for (const id of [a, b]) {
      fireEvent.click(document.querySelector(`[data-machine-id="${id}"] button`)!);
      fireEvent.click(screen.getByRole("button", { name: "Remove" }));
    }
    expect(settings()).toMatchObject({ machines: [], defaultMachineId: "" });
  });

  it("stores the default model's options and tests it with them", async () => {
    harness = await renderApp(
      { local_models: () => catalog(["gpt-oss-20b"]), local_complete: () => "Ready to go." },
      <AiMachinesSettings />,
    );
    fireEvent.click(screen.getByRole("button", { name: "Add a machine" }));
    type("Address", "http://box:1234");
    await settle();
    const effort = screen.getByLabelText("Reasoning effort") as HTMLSelectElement;
    fireEvent.change(effort, { target: { value: "3" } });
    fireEvent.change(screen.getByLabelText("Temperature"), { target: { value: "8" } });
    expect(settings().machines[0].modelOptions).toEqual({ "gpt-oss-20b": { reasoningEffort: "high", temperature: 0.7 } });
    fireEvent.click(screen.getByRole("button", { name: "Test model" }));
    await settle();
    const call = harness.fake.calls.find((c) => c.cmd === "local_complete")!;
    expect(call.args).toMatchObject({
      endpoint: "http://box:1234",
      model: "gpt-oss-20b",
      modelOptions: { reasoningEffort: "high", temperature: 0.7 },
      maxTokens: 2048,
      system: "Reply briefly.",
    });
    expect(screen.getByText("GPT-OSS-20B: Ready to go.")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Reset model settings" }));
    expect(settings().machines[0].modelOptions).toEqual({ "gpt-oss-20b": {} });
  });

  it("says when tokens cannot be kept in a secret store", async () => {
    const refuse = () => Promise.reject("The name org.freedesktop.secrets was not provided by any .service files");
    harness = await renderApp({ "plugin:secrets|get": refuse, "plugin:secrets|set": refuse }, <AiMachinesSettings />);
    fireEvent.click(screen.getByRole("button", { name: "Add a machine" }));
    type("Access token", "s3cret");
    await settle();
    expect(screen.getByText("No secret store is running, so access tokens are kept for this session only.")).toBeTruthy();
    expect(settings().machines[0].token).toBe("s3cret");
  });
});

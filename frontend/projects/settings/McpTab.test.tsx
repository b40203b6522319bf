import { fireEvent, screen, within } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { settle } from "../../test/render-app";
import { MemoryFolder, renderSettings, ROOT, type SettingsHarness } from "./test/harness";

let h: SettingsHarness;
afterEach(() => h?.unmount());

const servers = () => within(screen.getByRole("list", { name: "MCP servers" }));
const input = (name: string | RegExp, value: string) => fireEvent.change(screen.getByRole("textbox", { name }), { target: { value } });
const submit = async (label: string) => {
  fireEvent.click(within(screen.getByRole("form")).getByRole("button", { name: label }));
  await settle();
};

describe("project settings: MCP servers", () => {
  it("shows a file that is not valid JSON read-only and never writes it", async () => {
    const folder = new MemoryFolder({ ".mcp.json": '{ "mcpServers": { "a": ' });
    h = await renderSettings("mcp", { ...folder.handlers(), open_in_vscode: () => null });
    const warning = await screen.findByRole("alert");
    expect(warning.textContent).toMatch(
      /^\.mcp\.json can't be edited here: Not valid JSON: .+ Editing is off so Halvex can't overwrite what you wrote by hand/,
    );
    expect(screen.queryByRole("button", { name: "Add server" })).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Open in VS Code" }));
    expect(h.fake.calls.find((c) => c.cmd === "open_in_vscode")?.args).toEqual({ path: `${ROOT}/.mcp.json` });
    folder.files.set(".mcp.json", { text: '{"mcpServers":{}}' });
    fireEvent.click(screen.getByRole("button", { name: "Reload" }));
    expect(await screen.findByText("No servers")).toBeTruthy();
    expect(folder.writes).toEqual([]);
  });

  it.each([
    ["[]", "The top level must be a JSON object."],
    ['{"mcpServers": []}', '"mcpServers" must be an object of name → server.'],
  ])("refuses to edit %s", async (text, reason) => {
    h = await renderSettings("mcp", new MemoryFolder({ ".mcp.json": text }).handlers());
    expect((await screen.findByRole("alert")).textContent).toContain(`can't be edited here: ${reason} Editing is off`);
  });

  it("adds a command server, keeping the file's other members, and writes formatted JSON", async () => {
    const folder = new MemoryFolder({ ".mcp.json": '{"note": "keep me", "2": [1]}' });
    h = await renderSettings("mcp", folder.handlers());
    expect(await screen.findByText("No servers")).toBeTruthy();
    expect(screen.getByText("No MCP servers for this project yet. Add one to give Claude Code extra tools here.")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Add server" }));
    const form = screen.getByRole("form", { name: "Add MCP server" });
    expect(document.activeElement).toBe(within(form).getByRole("textbox", { name: "Name" }));
    input("Name", "github");
    input("Command", "npx");
    input("Arguments — one per line", "-y\n@scope/gh-server\n");
    input("Environment — KEY=VALUE, one per line", `GITHUB_TOKEN=${"t".repeat(36)}wxyz\n# note\nMODE=a=b`);
    await submit("Add server");
    expect(folder.writes).toHaveLength(1);
    expect(folder.writes[0].contents).toBe(
      `{\n  "note": "keep me",\n  "2": [\n    1\n  ],\n  "mcpServers": {\n    "github": {\n      "command": "npx",\n      "args": [\n        "-y",\n        "@scope/gh-server"\n      ],\n      "env": {\n        "GITHUB_TOKEN": "${"t".repeat(36)}wxyz",\n        "MODE": "a=b"\n      }\n    }\n  }\n}\n`,
    );
    expect(screen.getByText("Added github")).toBeTruthy();
    expect(screen.queryByRole("form")).toBeNull();
    expect(screen.getByText("1 server")).toBeTruthy();
    expect(servers().getByText("GITHUB_TOKEN=••••wxyz")).toBeTruthy();
    expect(servers().getByText("npx -y @scope/gh-server")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Raw JSON" }));
    const raw = screen.getByRole("generic", { name: "Raw JSON, secrets masked" }).textContent!;
    expect(raw).toContain('"GITHUB_TOKEN": "••••wxyz"');
    expect(raw).not.toContain("tttt");
  });

  it("lists every problem of a bad form and keeps it open", async () => {
    const folder = new MemoryFolder({ ".mcp.json": '{"mcpServers":{"taken":{"command":"x"}}}' });
    h = await renderSettings("mcp", folder.handlers());
    fireEvent.click(await screen.findByRole("button", { name: "Add server" }));
    input("Name", "taken");
    input("Environment — KEY=VALUE, one per line", "BAR");
    await submit("Add server");
    expect(
      within(screen.getByRole("form"))
        .getAllByRole("listitem")
        .map((li) => li.textContent),
    ).toEqual(["Line 1: expected KEY=VALUE.", "Command is required.", 'A server named "taken" already exists.']);
    expect(folder.writes).toEqual([]);
    fireEvent.click(screen.getByRole("radio", { name: "HTTP" }));
    expect(within(screen.getByRole("form")).queryByRole("alert")).toBeNull();
    input("Name", "web");
    input("URL", "ftp://nope");
    await submit("Add server");
    expect(within(screen.getByRole("form")).getByRole("alert").textContent).toContain("URL must start with http:// or https://.");
  });

  it("edits a server into another transport and name, keeping its place and its other keys", async () => {
    const folder = new MemoryFolder({
      ".mcp.json": '{"mcpServers":{"a":{"command":"x"},"b":{"command":"y","timeout":5,"args":["1"]},"c":{"command":"z"}}}',
    });
    h = await renderSettings("mcp", folder.handlers());
    fireEvent.click(await screen.findByRole("button", { name: "Edit b" }));
    expect((screen.getByRole("textbox", { name: "Arguments — one per line" }) as HTMLTextAreaElement).value).toBe("1");
    input("Name", "z2");
    fireEvent.click(screen.getByRole("radio", { name: "SSE" }));
    input("URL", "https://example.com/sse");
    await submit("Save server");
    expect(JSON.parse(folder.writes[0].contents)).toEqual({
      mcpServers: { a: { command: "x" }, z2: { timeout: 5, type: "sse", url: "https://example.com/sse" }, c: { command: "z" } },
    });
    expect(Object.keys(JSON.parse(folder.writes[0].contents).mcpServers)).toEqual(["a", "z2", "c"]);
    expect(screen.getByText("Updated z2")).toBeTruthy();
  });

  it("lists an unrecognised entry, which cannot be edited but can be removed", async () => {
    const folder = new MemoryFolder({ ".mcp.json": '{"mcpServers":{"ws":{"type":"websocket","url":"ws://x"}}}' });
    h = await renderSettings("mcp", folder.handlers());
    expect(await screen.findByText("unrecognised")).toBeTruthy();
    expect(screen.getByText("1 problem")).toBeTruthy();
    expect((screen.getByRole("button", { name: "Edit ws" }) as HTMLButtonElement).disabled).toBe(true);
    fireEvent.click(screen.getByRole("button", { name: "Remove ws" }));
    expect(screen.getByText("ws will be removed from .mcp.json. Sessions already running keep it until they restart.")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Remove" }));
    await settle();
    expect(folder.writes.map((w) => w.contents)).toEqual(['{\n  "mcpServers": {}\n}\n']);
    expect(screen.getByText("Removed ws")).toBeTruthy();
  });

  it("asks before overwriting a file changed on disk since it was loaded", async () => {
    const folder = new MemoryFolder();
    h = await renderSettings("mcp", folder.handlers());
    expect(await screen.findByText("No servers · the file will be created on first save")).toBeTruthy();
    folder.files.set(".mcp.json", { text: '{"mcpServers":{"other":{"command":"x"}}}' });
    fireEvent.click(screen.getByRole("button", { name: "Add server" }));
    input("Name", "mine");
    input("Command", "run");
    await submit("Add server");
    expect(screen.getByRole("dialog", { name: "The file changed on disk" })).toBeTruthy();
    fireEvent.click(within(screen.getByRole("dialog", { name: "The file changed on disk" })).getByRole("button", { name: "Cancel" }));
    expect(folder.writes).toEqual([]);
    expect(screen.getByRole("form", { name: "Add MCP server" })).toBeTruthy();
    await submit("Add server");
    fireEvent.click(screen.getByRole("button", { name: "Overwrite" }));
    await settle();
    expect(JSON.parse(folder.writes[0].contents)).toEqual({ mcpServers: { mine: { command: "run" } } });
    expect(screen.queryByRole("form")).toBeNull();
  });

  it.each([
    [{ text: "\0", binary: true }, "The file isn't text."],
    [{ text: "{", truncated: true }, "The file is too large to load in full, so saving from here would cut it short."],
  ])("does not edit a file that cannot be read whole as text", async (file, reason) => {
    h = await renderSettings("mcp", new MemoryFolder({ ".mcp.json": file }).handlers());
    expect((await screen.findByRole("alert")).textContent).toContain(`can't be edited here: ${reason} Editing is off`);
  });
});

import { act, fireEvent, screen } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { resetSidecarForTests } from "../../services/sidecar";
import { renderApp, settle, type AppHarness } from "../../test/render-app";
import { loopbackHttp, startSidecarStandIn, type SidecarStandIn } from "../../test/sidecar-stand-in";
import { labelsChanged, parseLabels } from "./connection-rules";
import { ConnectionsSettings } from "./ConnectionsSettings";

let harness: AppHarness | undefined;
let sidecar: SidecarStandIn | undefined;
afterEach(async () => {
  harness?.unmount();
  harness = undefined;
  localStorage.clear();
  resetSidecarForTests();
  await sidecar?.stop();
  sidecar = undefined;
});

const SIGNED_OUT = '{"authenticated": false, "detail": "You are not logged into any GitHub hosts."}';

/** The page over the stand-in, with a project open when `type` is given. */
async function openPage(env: Record<string, string>, type?: "terminal" | "factory") {
  sidecar = await startSidecarStandIn(env);
  const s = sidecar;
  harness = await renderApp(
    { halvexos_url: () => s.url, halvexos_token: () => s.token, "plugin:http|fetch": loopbackHttp },
    <ConnectionsSettings />,
  );
  if (type) {
    act(() => void harness!.app().actions.addProject("site", "/home/me/site", type));
  }
  await until(() => !screen.queryByText("Checking…"));
}

/** Waits (bounded) for real HTTP round trips to the stand-in to show on the page. */
async function until(check: () => boolean) {
  for (let i = 0; i < 1000 && !check(); i++) {
    await act(() => new Promise((r) => setTimeout(r, 10)));
  }
  expect(check()).toBe(true);
}

const button = (name: string | RegExp) => screen.getByRole("button", { name }) as HTMLButtonElement;
const repoInput = () => screen.getByRole("textbox", { name: "GitHub repository" }) as HTMLInputElement;
const puts = () => sidecar!.requests().filter((r) => r.method === "PUT");
const gets = () => sidecar!.requests().filter((r) => r.method === "GET");

async function connect(slug: string) {
  fireEvent.change(repoInput(), { target: { value: slug } });
  fireEvent.click(button("Connect"));
  await until(() => !!screen.queryByText("Connected"));
}

describe("issue labels", () => {
  it.each([
    [" halvex , ,bug ", ["halvex", "bug"]],
    ["", []],
    [",,", []],
  ])("%j is the list %j", (text, labels) => expect(parseLabels(text)).toEqual(labels));

  it("spacing alone is no change", () => {
    expect(labelsChanged(parseLabels("halvex,  bug"), ["halvex", "bug"])).toBe(false);
    expect(labelsChanged(parseLabels("bug, halvex"), ["halvex", "bug"])).toBe(true);
  });
});

// Each case starts the stand-in program and talks to it over HTTP: more than the default time on a
// busy machine.
describe("Connections page", { timeout: 30_000 }, () => {
  it("with no project open asks for one and sends nothing", async () => {
    await openPage({});
    expect(screen.getByText("Open a project first")).toBeTruthy();
    await settle(10);
    expect(sidecar!.requests()).toEqual([]);
  });

  it("signed out: shows the CLI's words and keeps Connect disabled", async () => {
    await openPage({ FAKE_GH_STATUS: SIGNED_OUT, FAKE_GH_DETECTED: "octo/site" }, "factory");
    expect(screen.getByText("You are not logged into any GitHub hosts.")).toBeTruthy();
    expect(screen.getByText("Detected octo/site from this project's git remote.")).toBeTruthy();
    expect(repoInput().value).toBe("octo/site");
    expect(button("Connect").disabled).toBe(true);
    expect(gets().map((r) => r.path)).toEqual([
      "/connections/github/" + harness!.app().state.activeProjectId + "?repoPath=%2Fhome%2Fme%2Fsite",
    ]);
  });

  it("connects a trimmed slug, keeps Update disabled for the same slug, and saves labels only when they change", async () => {
    await openPage({}, "factory");
    expect(screen.getByText("Signed in to github.com as octo.")).toBeTruthy();
    expect(screen.getByText("No GitHub remote detected — type the owner/repo this project belongs to.")).toBeTruthy();
    expect(button("Connect").disabled).toBe(true);
    await connect("  octo/site  ");
    expect(JSON.parse(puts()[0].body)).toMatchObject({ repoPath: "/home/me/site", slug: "octo/site" });
    expect(screen.getByText("octo/site · 0 specs imported")).toBeTruthy();
    expect(repoInput().value).toBe("octo/site");

    fireEvent.change(repoInput(), { target: { value: " octo/site " } });
    expect(button("Update").disabled).toBe(true);
    fireEvent.change(repoInput(), { target: { value: "octo/other" } });
    expect(button("Update").disabled).toBe(false);
    fireEvent.change(repoInput(), { target: { value: "octo/site" } });

    const labels = screen.getByRole("textbox", { name: "Only these labels" });
    fireEvent.change(labels, { target: { value: " halvex , ,bug " } });
    fireEvent.blur(labels);
    await until(() => (labels as HTMLInputElement).value === "halvex, bug");
    expect(JSON.parse(puts()[1].body)).toMatchObject({ slug: "octo/site", issueLabels: ["halvex", "bug"] });
    fireEvent.change(labels, { target: { value: "halvex,bug" } });
    fireEvent.blur(labels);
    await settle(10);
    expect(puts()).toHaveLength(2);

    // The switches save one field each; import is open to a factory project signed in.
    fireEvent.click(screen.getByRole("switch", { name: "Import open issues as specs" }));
    await until(() => screen.getByRole("switch", { name: "Import open issues as specs" }).getAttribute("aria-checked") === "true");
    expect(JSON.parse(puts()[2].body)).toMatchObject({ importIssues: true, slug: "octo/site" });
    fireEvent.change(screen.getByRole("combobox", { name: "Check for new issues" }), { target: { value: "1440" } });
    await until(() => puts().length === 4 && !button("Sync now").disabled);
    expect(JSON.parse(puts()[3].body)).toMatchObject({ syncMinutes: 1440 });
    expect(screen.getByText("How often Halvex looks. Each sync imports at most 25 issues.")).toBeTruthy();
  });

  it("a sync answering not ok shows its detail as the error and loads the link again", async () => {
    await openPage({ FAKE_GH_SYNC: '{"ok": false, "detail": "rate limited"}' }, "factory");
    await connect("octo/site");
    fireEvent.click(screen.getByRole("switch", { name: "Import open issues as specs" }));
    await until(() => !button("Sync now").disabled);
    const loadsBefore = gets().length;
    fireEvent.click(button("Sync now"));
    await until(() => !!screen.queryByText("○ rate limited"));
    await until(() => gets().length === loadsBefore + 1 && !!screen.queryByText(/last sync .* — rate limited$/));
  });

  it("import stays off for a project that is not a factory; disconnect says what is kept", async () => {
    await openPage({}, "terminal");
    await connect("octo/site");
    const importSwitch = screen.getByRole("switch", { name: "Import open issues as specs" }) as HTMLButtonElement;
    expect(importSwitch.disabled).toBe(true);
    expect(button("Sync now").disabled).toBe(true);
    fireEvent.click(button("Disconnect"));
    await until(() => !!screen.queryByText("● Disconnected. Specs already imported keep their issue links."));
    expect(screen.queryByText("Connected")).toBeNull();
    expect(sidecar!.requests().at(-1)).toMatchObject({ method: "DELETE", token: true });
  });

  it("shows a failure of the sidecar on the status line", async () => {
    await openPage({}, "factory");
    await sidecar!.stop();
    fireEvent.click(button("Check again"));
    await until(() => !!screen.queryByText(/^○ Can't reach the HalvexOS sidecar at http:\/\/127\.0\.0\.1:\d+ /));
  });
});

import { act, fireEvent, screen, within } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { renderApp, settle, type AppHarness } from "../../test/render-app";
import { resetSidecarForTests } from "../../services/sidecar";
import { THREADS_KEY } from "../../workflows/threads";
import { HomeView } from "./HomeView";

let harness: AppHarness | undefined;
afterEach(() => {
  harness?.unmount();
  harness = undefined;
  localStorage.clear();
  resetSidecarForTests();
});

const today = new Date().toISOString().slice(0, 10);
const usageRow = (inputTokens: number, outputTokens: number, cacheReadTokens = 0) => ({
  day: today,
  inputTokens,
  outputTokens,
  cacheCreationTokens: 0,
  cacheReadTokens,
  costUsd: 0.5,
});

/** A sidecar that answers each daily-usage request with the next of `answers` (a row list or a failure). */
function sidecar(answers: (unknown[] | "fail" | Promise<unknown[]>)[]) {
  const seen: unknown[] = [];
  return {
    seen,
    handlers: {
      halvexos_url: () => "http://127.0.0.1:5999",
      halvexos_token: () => "tok",
      "plugin:http|fetch": async (args: unknown) => {
        seen.push(args);
        const next = answers.shift() ?? "fail";
        if (next === "fail") return { status: 503, statusText: "Service Unavailable", body: "" };
        return { status: 200, body: JSON.stringify(await next) };
      },
    },
  };
}

const card = () => screen.queryByRole("region", { name: "Previous task usage" });

describe("usage card", () => {
  it("asks for 190 days with the session token and draws the totals", async () => {
    const s = sidecar([[usageRow(1500, 500, 2000)]]);
    harness = await renderApp(s.handlers, <HomeView />);
    await settle(10);
    expect(s.seen[0]).toMatchObject({
      url: "http://127.0.0.1:5999/usage/daily?days=190",
      method: "GET",
      headers: [["x-halvex-session-token", "tok"]],
    });
    expect(within(card()!).getByText("1.5K")).toBeTruthy();
    expect(within(card()!).getByText("2.0K cached")).toBeTruthy();
    expect(within(card()!).getByText("1 active days")).toBeTruthy();
    expect(screen.getByRole("img", { name: "Recorded tokens per week" })).toBeTruthy();
    fireEvent.change(screen.getByRole("combobox", { name: "Group token usage by" }), { target: { value: "month" } });
    expect(screen.getByText("Avg / month")).toBeTruthy();
    expect(screen.getByRole("img", { name: "Recorded tokens per month" })).toBeTruthy();
  });

  it("renders nothing after a failed first load, and keeps its data when a refresh fails", async () => {
    harness = await renderApp(sidecar(["fail"]).handlers, <HomeView />);
    await settle(10);
    expect(card()).toBeNull();
    expect(screen.queryByRole("button", { name: "Refresh usage" })).toBeNull();
    harness.unmount();

    harness = await renderApp(sidecar([[usageRow(100, 20)], "fail"]).handlers, <HomeView />);
    await settle(10);
    fireEvent.click(screen.getByRole("button", { name: "Refresh usage" }));
    await settle(10);
    expect(within(card()!).getByText("100")).toBeTruthy();
    expect((screen.getByRole("button", { name: "Refresh usage" }) as HTMLButtonElement).disabled).toBe(false);
  });

  it("says there is no usage when only cached tokens were recorded", async () => {
    harness = await renderApp(sidecar([[usageRow(0, 0, 9000)]]).handlers, <HomeView />);
    await settle(10);
    expect(within(card()!).getByText(/^No previous task usage\./)).toBeTruthy();
  });
});

describe("home view", () => {
  it("lists the first four of six waiting threads under Needs you with the full count", async () => {
    const threads = Array.from({ length: 6 }, (_, i) => ({
      id: `t${i}`,
      projectId: "gone",
      title: `Thread ${i}`,
      items: [],
      usage: {},
      status: "idle",
      unread: true,
      updatedAt: new Date(Date.now() - i * 60_000).toISOString(),
    }));
    localStorage.setItem(THREADS_KEY, JSON.stringify({ threads }));
    harness = await renderApp(sidecar(["fail"]).handlers, <HomeView />);
    const needs = within(screen.getByRole("region", { name: "Needs you" }));
    expect(needs.getByText("6")).toBeTruthy();
    expect(needs.getAllByRole("button").filter((b) => b.textContent?.startsWith("Thread"))).toHaveLength(4);
    expect(needs.getAllByText(/^Project · Finished/)).toHaveLength(4);
    const waiting = screen.getByText("Waiting on you").parentElement!;
    expect(waiting.querySelector("strong")!.textContent).toBe("6");
    fireEvent.click(needs.getByRole("button", { name: "Open inbox" }));
    expect(harness.app().state.view).toBe("inbox");
  });

  it("shows the empty projects card, then a tile per project that opens it", async () => {
    harness = await renderApp(sidecar(["fail"]).handlers, <HomeView />);
    expect(screen.getByText("No projects yet")).toBeTruthy();
    let id = "";
    act(() => void (id = harness!.app().actions.addProject("alpha", "/tmp/alpha").id));
    act(() => harness!.app().actions.setView("dashboard"));
    fireEvent.click(screen.getByRole("button", { name: /alpha/ }));
    expect(harness.app().state.activeProjectId).toBe(id);
    expect(harness.app().state.view).toBe("workspace");
  });
});

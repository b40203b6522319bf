import { act, fireEvent, render, screen } from "@testing-library/react";
import { useState } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { renderApp, type AppHarness } from "../../test/render-app";
import { useLoops } from "../../workflows/loops";
import { useThreads } from "../../workflows/threads";
import { useApp } from "../../ui/app-store";
import { ErrorBoundary } from "./ErrorBoundary";
import { useNotifications } from "../../ui/notifications";
import { TOAST_MS, ToastProvider, useToast } from "../../ui/toasts";
import { useUpdates } from "../../ui/updates";

function quietly<T>(run: () => T): T {
  const error = vi.spyOn(console, "error").mockImplementation(() => {});
  try {
    return run();
  } finally {
    error.mockRestore();
  }
}

describe("hooks outside their providers", () => {
  it.each([
    ["useApp", useApp, "useApp must be used within <AppProvider>"],
    ["useToast", useToast, "useToast must be used within <ToastProvider>"],
    ["useUpdates", useUpdates, "useUpdates must be used within <UpdateProvider>"],
    ["useNotifications", useNotifications, "useNotifications must be used within <NotificationsProvider>"],
    ["useThreads", useThreads, "useThreads must be used inside <ThreadsProvider>"],
    ["useLoops", useLoops, "useLoops must be used inside <LoopsProvider>"],
  ])("%s throws its own text", (_name, hook, text) => {
    function User() {
      hook();
      return null;
    }
    expect(() => quietly(() => render(<User />))).toThrow(text);
  });
});

describe("the root tree", () => {
  let harness: AppHarness | undefined;
  afterEach(() => harness?.unmount());

  it("every hook works inside the full provider stack", async () => {
    const seen: string[] = [];
    function AllHooks() {
      useApp();
      useToast();
      useUpdates();
      useNotifications();
      useThreads();
      useLoops();
      seen.push("ok");
      return null;
    }
    harness = await renderApp({}, <AllHooks />);
    expect(seen.length).toBeGreaterThan(0);
  });
});

describe("toasts", () => {
  afterEach(() => vi.useRealTimers());

  function Shower() {
    const { show } = useToast();
    const [n, setN] = useState(0);
    return (
      <>
        <button onClick={() => (show(`first ${n}`), setN(n + 1))}>info</button>
        <button onClick={() => show("saved", "success")}>success</button>
        <button onClick={() => show("broke", "error")}>error</button>
      </>
    );
  }

  it("stacks toasts oldest first with their kinds and removes each after 4.5 s", () => {
    vi.useFakeTimers();
    render(
      <ToastProvider>
        <Shower />
      </ToastProvider>,
    );
    fireEvent.click(screen.getByText("info"));
    act(() => vi.advanceTimersByTime(1_000));
    fireEvent.click(screen.getByText("success"));
    fireEvent.click(screen.getByText("error"));
    const toasts = () => screen.queryAllByRole("status").map((t) => [t.textContent, t.className]);
    expect(toasts()).toEqual([
      ["first 0", "toast toast-info"],
      ["saved", "toast toast-success"],
      ["broke", "toast toast-error"],
    ]);
    act(() => vi.advanceTimersByTime(TOAST_MS - 1_001));
    expect(toasts()).toHaveLength(3);
    act(() => vi.advanceTimersByTime(1));
    expect(toasts().map((t) => t[0])).toEqual(["saved", "broke"]);
    act(() => vi.advanceTimersByTime(1_000));
    expect(toasts()).toEqual([]);
  });

  it("shows repeated messages without de-duplicating them", () => {
    vi.useFakeTimers();
    function Twice() {
      const { show } = useToast();
      return <button onClick={() => (show("same"), show("same"))}>twice</button>;
    }
    render(
      <ToastProvider>
        <Twice />
      </ToastProvider>,
    );
    fireEvent.click(screen.getByText("twice"));
    expect(screen.getAllByText("same")).toHaveLength(2);
  });
});

describe("error boundary", () => {
  it("shows the crash screen, logs the error, and tries the children again", () => {
    let fail = true;
    function Fragile() {
      if (fail) throw new Error("render exploded");
      return <p>recovered</p>;
    }
    const logged: unknown[][] = [];
    const error = vi.spyOn(console, "error").mockImplementation((...args) => void logged.push(args));
    try {
      render(
        <ErrorBoundary>
          <Fragile />
        </ErrorBoundary>,
      );
      const alert = screen.getByRole("alert");
      expect(alert.hasAttribute("data-drag-region")).toBe(true);
      expect(screen.getByRole("heading", { name: "Halvex hit a problem" })).toBeTruthy();
      expect(screen.getByText("render exploded")).toBeTruthy();
      expect(logged.some((args) => args[0] === "Halvex shell crashed:")).toBe(true);
      expect(screen.getByRole("button", { name: "Reload Halvex" })).toBeTruthy();

      fireEvent.click(screen.getByRole("button", { name: "Try again" }));
      expect(screen.getByRole("alert")).toBeTruthy();
      fail = false;
      fireEvent.click(screen.getByRole("button", { name: "Try again" }));
      expect(screen.getByText("recovered")).toBeTruthy();
    } finally {
      error.mockRestore();
    }
  });
});

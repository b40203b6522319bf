import { render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, describe, expect, it, vi } from "vitest";
import { SEEN_WHATS_NEW_KEY } from "../../state/storageKeys";
import { formatReleaseDate, releaseNote, releaseSections } from "./release-note";
import { WhatsNewDialog } from "./WhatsNewDialog";

afterEach(() => {
  localStorage.clear();
  vi.restoreAllMocks();
});

describe("release sections", () => {
  it("splits at ## and ### headings and derives the kind from the title's words", () => {
    const body = "\n\nIntro line\n## New things\n- a\n### Bug fixes\nfixed b\n## Polished UI\n\n## Misc\nc\n#### Deep\n##\n";
    expect(releaseSections(body).map(({ title, body, kind, icon }) => [title, body, kind, icon])).toEqual([
      ["", "Intro line", "other", "star"],
      ["New things", "- a", "new", "sparkles"],
      ["Bug fixes", "fixed b", "fixed", "check"],
      ["Polished UI", "", "improved", "refresh"],
      ["Misc", "c\n#### Deep\n##", "other", "star"],
    ]);
  });

  it("keeps a word that merely contains a prefix out of that kind", () => {
    expect(releaseSections("## Renewed docs\nx")[0].kind).toBe("other");
    expect(releaseSections("## Re-added docs\nx")[0].kind).toBe("new");
  });
});

describe("release date", () => {
  it.each([
    ["2026-09-23", "September 23, 2026"],
    ["2026-01-05T10:00:00Z", "January 5, 2026"],
    ["2026-13-01", "2026-13-01"],
    ["soon", "soon"],
  ])("%s reads %s", (date, shown) => expect(formatReleaseDate(date)).toBe(shown));
});

describe("WhatsNewDialog", () => {
  it("shows the note once and stores the version as soon as it is shown", async () => {
    const { unmount } = render(<WhatsNewDialog />);
    expect(screen.getByRole("dialog", { name: "What's New" })).toBeTruthy();
    expect(screen.getByText(releaseNote.title)).toBeTruthy();
    expect(screen.getByText("v0.9.6")).toBeTruthy();
    expect(screen.getByText("September 23, 2026")).toBeTruthy();
    expect(screen.getByText(/Quick-run creation has been removed/)).toBeTruthy();
    expect(localStorage.getItem(SEEN_WHATS_NEW_KEY)).toBe("0.9.6");
    await userEvent.click(screen.getByRole("button", { name: "Got it" }));
    expect(screen.queryByRole("dialog")).toBeNull();
    unmount();
    render(<WhatsNewDialog />);
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  it("stays hidden for the version already seen and shows for another", () => {
    localStorage.setItem(SEEN_WHATS_NEW_KEY, "0.9.6");
    const first = render(<WhatsNewDialog />);
    expect(screen.queryByRole("dialog")).toBeNull();
    first.unmount();
    localStorage.setItem(SEEN_WHATS_NEW_KEY, "0.9.5");
    render(<WhatsNewDialog />);
    expect(screen.getByRole("dialog", { name: "What's New" })).toBeTruthy();
  });

  it("shows the note when storage cannot be read and survives a failed write", () => {
    vi.spyOn(Storage.prototype, "getItem").mockImplementation(() => {
      throw new Error("denied");
    });
    vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
      throw new Error("full");
    });
    render(<WhatsNewDialog />);
    expect(screen.getByRole("dialog", { name: "What's New" })).toBeTruthy();
  });

  it("never shows an empty note", () => {
    render(<WhatsNewDialog note={{ version: "1.0.0", title: " ", date: "", body: "\n" }} />);
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(localStorage.getItem(SEEN_WHATS_NEW_KEY)).toBeNull();
  });
});

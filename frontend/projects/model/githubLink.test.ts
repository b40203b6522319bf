import { describe, expect, it } from "vitest";
import { accountText, connectedText, githubReady, repositoryHelp, slugToSave, statusLine, type CliFacts } from "./githubLink";

const cli = (patch: Partial<CliFacts>): CliFacts => ({
  installed: true,
  authenticated: true,
  host: "github.com",
  login: "ada",
  detail: "",
  ...patch,
});

describe("the GitHub link's texts", () => {
  it.each([
    ["while checking", true, cli({}), "Checking…"],
    ["signed in", false, cli({}), "Signed in to github.com as ada."],
    ["signed in to another host without a login", false, cli({ host: "ghe.example.com", login: "" }), "Signed in to ghe.example.com."],
    ["signed in without a host", false, cli({ host: "" }), "Signed in to github.com as ada."],
    ["signed out", false, cli({ authenticated: false, detail: "You are not logged in." }), "You are not logged in."],
    ["without the CLI", false, cli({ installed: false, detail: "" }), "Couldn't reach the GitHub CLI."],
    ["before any answer", false, null, "Couldn't reach the GitHub CLI."],
  ] as const)("reads the account %s", (_, loading, status, text) => {
    expect(accountText(loading, status)).toBe(text);
  });

  it.each([
    [cli({}), true],
    [cli({ authenticated: false }), false],
    [cli({ installed: false }), false],
    [null, false],
  ] as const)("is ready to link with %j: %s", (status, ready) => {
    expect(githubReady(status)).toBe(ready);
  });

  const now = Date.parse("2026-05-01T12:00:00Z");
  it.each([
    ["a link never synced", { importedTotal: 0, lastSyncAt: null, lastSyncDetail: null }, "o/r · 0 specs imported"],
    ["one spec", { importedTotal: 1, lastSyncAt: null, lastSyncDetail: null }, "o/r · 1 spec imported"],
    [
      "a sync with its note",
      { importedTotal: 3, lastSyncAt: "2026-05-01T11:55:00Z", lastSyncDetail: "2 new" },
      "o/r · 3 specs imported · last sync 5m ago — 2 new",
    ],
  ] as const)("describes %s", (_, facts, text) => {
    expect(connectedText({ slug: "o/r", ...facts }, now)).toBe(text);
  });

  it("names the detected remote, or asks for one", () => {
    expect(repositoryHelp("o/r")).toBe("Detected o/r from this project's git remote.");
    expect(repositoryHelp(null)).toMatch(/^No GitHub remote detected/);
  });

  it.each([
    ["an error over a note", "denied", "synced", { mark: "○", text: "denied", bad: true }],
    ["a note alone", "", "synced", { mark: "●", text: "synced", bad: false }],
    ["nothing", "", "", null],
  ] as const)("shows %s on the status line", (_, error, info, line) => {
    expect(statusLine(error, info)).toEqual(line);
  });

  it.each([
    ["the slug typed for the change", " new/r ", "old/r", "box/r", "new/r"],
    ["the linked slug for another change", undefined, "old/r", "box/r", "old/r"],
    ["the box's text before a link", undefined, undefined, " box/r ", "box/r"],
  ] as const)("saves to %s", (_, changed, linked, typed, slug) => {
    expect(slugToSave(changed, linked, typed)).toBe(slug);
  });
});

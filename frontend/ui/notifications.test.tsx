import { act } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { renderApp, type AppHarness } from "../test/render-app";
import {
  addEntry,
  dismissOne,
  FEED_LIMIT,
  loadFeed,
  markAllRead,
  NOTIFICATIONS_KEY,
  readOne,
  type NewNotification,
  type NotificationEntry,
} from "./notification-feed";
import { useNotifications, type NotificationsApi } from "./notifications";

const note = (id: string): NewNotification => ({ id, icon: "bell", tone: "accent", title: `T ${id}`, body: "b" });
const entry = (id: string, unread = true): NotificationEntry => ({ ...note(id), createdAt: "2026-01-01T00:00:00.000Z", unread });

describe("notification feed", () => {
  it.each([
    ["a missing key", null, []],
    ["text that is not JSON", "{oops", []],
    ["an object instead of an array", '{"a":1}', []],
    ["bad entries among good ones", JSON.stringify([null, 3, "x", { title: "no id" }, entry("ok")]), ["ok"]],
    ["a repeated id", JSON.stringify([entry("a"), entry("a", false)]), ["a"]],
  ])("loads %s", (_label, stored, ids) => {
    if (stored !== null) localStorage.setItem(NOTIFICATIONS_KEY, stored);
    expect(loadFeed().map((e) => e.id)).toEqual(ids);
  });

  it("keeps a feed that does not parse under its .corrupt key", () => {
    localStorage.setItem(NOTIFICATIONS_KEY, "[{oops");
    expect(loadFeed()).toEqual([]);
    expect(localStorage.getItem(`${NOTIFICATIONS_KEY}.corrupt`)).toBe("[{oops");
  });

  it("coerces the fields of a stored entry into their types", () => {
    localStorage.setItem(NOTIFICATIONS_KEY, JSON.stringify([{ id: "x", title: 5, body: null, unread: "yes" }]));
    expect(loadFeed()).toEqual([{ id: "x", icon: "", tone: "", title: "", body: "", createdAt: "", unread: false }]);
  });

  it("adds new entries first and unread, ignores a known id, and keeps fifty", () => {
    let feed = Array.from({ length: FEED_LIMIT }, (_, i) => entry(`n${i}`, false));
    feed = addEntry(feed, note("new"), "2026-02-02T00:00:00.000Z");
    expect(feed).toHaveLength(FEED_LIMIT);
    expect(feed[0]).toMatchObject({ id: "new", unread: true, createdAt: "2026-02-02T00:00:00.000Z" });
    expect(feed.at(-1)!.id).toBe("n48");
    expect(addEntry(feed, note("n3"), "now")).toBe(feed);
  });

  it("marks read and dismisses, keeping the same feed when nothing changes", () => {
    const feed = [entry("a"), entry("b", false)];
    expect(markAllRead(feed).map((e) => e.unread)).toEqual([false, false]);
    const allRead = markAllRead(feed);
    expect(markAllRead(allRead)).toBe(allRead);
    expect(readOne(feed, "b")).toBe(feed);
    expect(readOne(feed, "a")[0].unread).toBe(false);
    expect(dismissOne(feed, "a").map((e) => e.id)).toEqual(["b"]);
    expect(dismissOne(feed, "zz")).toBe(feed);
  });
});

describe("NotificationsProvider", () => {
  let harness: AppHarness | undefined;
  let api: NotificationsApi;
  function Probe() {
    api = useNotifications();
    return null;
  }
  afterEach(() => harness?.unmount());

  it("starts with an empty feed when the stored one is damaged, and never crashes", async () => {
    localStorage.setItem(NOTIFICATIONS_KEY, '[null, {"id": 4}]');
    harness = await renderApp({}, <Probe />);
    expect(api.notes).toEqual([]);
  });

  it("keeps one entry per id with its read state, counts unread and writes the feed back", async () => {
    harness = await renderApp({}, <Probe />);
    act(() => api.notify(note("update:1.2.0")));
    act(() => api.readOne("update:1.2.0"));
    act(() => api.notify(note("update:1.2.0")));
    act(() => api.notify(note("other"), "2026-03-03T00:00:00.000Z"));
    expect(api.notes.map((n) => [n.id, n.unread])).toEqual([
      ["other", true],
      ["update:1.2.0", false],
    ]);
    expect(api.unread).toBe(1);
    expect(JSON.parse(localStorage.getItem(NOTIFICATIONS_KEY)!).map((n: NotificationEntry) => n.id)).toEqual(["other", "update:1.2.0"]);
    act(() => api.markAllRead());
    expect(api.unread).toBe(0);
    act(() => api.dismissOne("other"));
    expect(api.notes.map((n) => n.id)).toEqual(["update:1.2.0"]);
    act(() => api.clearAll());
    expect(JSON.parse(localStorage.getItem(NOTIFICATIONS_KEY)!)).toEqual([]);
  });

  it("ignores a storage that refuses writes", async () => {
    harness = await renderApp({}, <Probe />);
    const original = Storage.prototype.setItem;
    Storage.prototype.setItem = () => {
      throw new Error("quota");
    };
    try {
      act(() => api.notify(note("x")));
      expect(api.notes.map((n) => n.id)).toEqual(["x"]);
    } finally {
      Storage.prototype.setItem = original;
    }
  });
});

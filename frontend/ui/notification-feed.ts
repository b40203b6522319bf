// The notification feed as plain data: newest first, at most fifty entries, kept in local storage.
import { readStoredJson } from "../platform/stored-json";
import type { IconName } from "./Icon";

export const NOTIFICATIONS_KEY = "halvex.notifications";
export const FEED_LIMIT = 50;

export interface NotificationEntry {
  id: string;
  icon: IconName;
  tone: string;
  title: string;
  body: string;
  createdAt: string;
  unread: boolean;
}

export type NewNotification = Pick<NotificationEntry, "id" | "icon" | "tone" | "title" | "body">;

const text = (v: unknown) => (typeof v === "string" ? v : "");

/**
 * Reads the stored feed. Anything unreadable gives an empty feed, and an entry that is not an
 * object with a text id is dropped alone, so a damaged entry can never break start-up.
 */
export function loadFeed(storage: Storage = localStorage): NotificationEntry[] {
  const parsed = readStoredJson(NOTIFICATIONS_KEY, storage);
  if (!Array.isArray(parsed)) return [];
  const seen = new Set<string>();
  const feed: NotificationEntry[] = [];
  for (const raw of parsed) {
    if (!raw || typeof raw !== "object" || typeof (raw as { id?: unknown }).id !== "string") continue;
    const e = raw as Record<string, unknown>;
    const id = e.id as string;
    if (seen.has(id)) continue;
    seen.add(id);
    feed.push({
      id,
      icon: text(e.icon) as IconName,
      tone: text(e.tone),
      title: text(e.title),
      body: text(e.body),
      createdAt: text(e.createdAt),
      unread: e.unread === true,
    });
    if (feed.length === FEED_LIMIT) break;
  }
  return feed;
}

export function saveFeed(feed: NotificationEntry[], storage: Storage = localStorage): void {
  try {
    storage.setItem(NOTIFICATIONS_KEY, JSON.stringify(feed.slice(0, FEED_LIMIT)));
  } catch {
    // A feed that cannot be stored still works for this session.
  }
}

export function addEntry(feed: NotificationEntry[], entry: NewNotification, createdAt: string): NotificationEntry[] {
  if (feed.some((e) => e.id === entry.id)) return feed;
  return [{ ...entry, createdAt, unread: true }, ...feed].slice(0, FEED_LIMIT);
}

export function markAllRead(feed: NotificationEntry[]): NotificationEntry[] {
  return feed.some((e) => e.unread) ? feed.map((e) => (e.unread ? { ...e, unread: false } : e)) : feed;
}

export function readOne(feed: NotificationEntry[], id: string): NotificationEntry[] {
  return feed.some((e) => e.id === id && e.unread) ? feed.map((e) => (e.id === id ? { ...e, unread: false } : e)) : feed;
}

export function dismissOne(feed: NotificationEntry[], id: string): NotificationEntry[] {
  return feed.some((e) => e.id === id) ? feed.filter((e) => e.id !== id) : feed;
}

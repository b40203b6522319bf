import { createContext, useCallback, useContext, useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import {
  addEntry,
  dismissOne as dismissEntry,
  loadFeed,
  markAllRead as markFeedRead,
  readOne as readFeedEntry,
  saveFeed,
  type NewNotification,
  type NotificationEntry,
} from "./notification-feed";

export interface NotificationsApi {
  notes: NotificationEntry[];
  unread: number;
  notify(entry: NewNotification, createdAt?: string): void;
  markAllRead(): void;
  readOne(id: string): void;
  dismissOne(id: string): void;
  clearAll(): void;
}

const NotificationsContext = createContext<NotificationsApi | null>(null);

export function NotificationsProvider({ children }: { children: ReactNode }) {
  const [notes, setNotes] = useState<NotificationEntry[]>(() => loadFeed());
  const loaded = useRef(notes);

  useEffect(() => {
    if (notes !== loaded.current) saveFeed(notes);
  }, [notes]);

  const notify = useCallback((entry: NewNotification, createdAt?: string) => {
    setNotes((feed) => addEntry(feed, entry, createdAt ?? new Date().toISOString()));
  }, []);
  const markAllRead = useCallback(() => setNotes(markFeedRead), []);
  const readOne = useCallback((id: string) => setNotes((feed) => readFeedEntry(feed, id)), []);
  const dismissOne = useCallback((id: string) => setNotes((feed) => dismissEntry(feed, id)), []);
  const clearAll = useCallback(() => setNotes((feed) => (feed.length === 0 ? feed : [])), []);

  const api = useMemo<NotificationsApi>(
    () => ({ notes, unread: notes.filter((n) => n.unread).length, notify, markAllRead, readOne, dismissOne, clearAll }),
    [notes, notify, markAllRead, readOne, dismissOne, clearAll],
  );
  return <NotificationsContext.Provider value={api}>{children}</NotificationsContext.Provider>;
}

export function useNotifications(): NotificationsApi {
  const api = useContext(NotificationsContext);
  if (!api) throw new Error("useNotifications must be used within <NotificationsProvider>");
  return api;
}

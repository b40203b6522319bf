// The notification feed as a settings page: the same notices as the bell.
import { formatAgo } from "../../state/format";
import { Button, classNames } from "../../ui/Button";
import { EmptyState } from "../../ui/EmptyState";
import { Icon } from "../../ui/Icon";
import { useNotifications } from "../../ui/notifications";
import { SettingsPage } from "../../ui/settings-blocks";

export function NotificationsSettings() {
  const { notes, unread, markAllRead, readOne, dismissOne, clearAll } = useNotifications();
  return (
    <SettingsPage title="Notifications" subtitle="Updates and Revu Didarev tasks that need attention — the same feed as the bell.">
      {notes.length === 0 ? (
        <EmptyState
          icon="bell"
          title="You're all caught up"
          body="When a Revu Didarev task finishes, needs your review, or an update is ready, it appears here and in the bell."
        />
      ) : (
        <>
          <div className="settings-notes-bar">
            <span>
              {notes.length} notification{notes.length === 1 ? "" : "s"}
              {unread > 0 && (
                <>
                  {" · "}
                  <em>{unread} new</em>
                </>
              )}
            </span>
            <Button size="sm" disabled={unread === 0} onClick={markAllRead}>
              Mark all read
            </Button>
            <Button size="sm" icon="trash" onClick={clearAll}>
              Clear all
            </Button>
          </div>
          <ul className="settings-notes">
            {notes.map((note) => (
              <li key={note.id} className={classNames("settings-note-line", note.unread && "unread")}>
                <button type="button" className="settings-note-main" onClick={() => readOne(note.id)}>
                  <Icon name={note.icon} size={16} className={`tone-${note.tone}`} />
                  <span className="settings-note-text">
                    <strong>{note.title}</strong>
                    <span>{note.body}</span>
                    <span className="settings-note-time">{formatAgo(note.createdAt)}</span>
                  </span>
                  {note.unread && <span className="settings-unread-dot" role="img" aria-label="Unread" />}
                </button>
                <button
                  type="button"
                  className="icon-btn"
                  aria-label="Dismiss notification"
                  title="Dismiss"
                  onClick={() => dismissOne(note.id)}
                >
                  <Icon name="close" size={14} />
                </button>
              </li>
            ))}
          </ul>
        </>
      )}
    </SettingsPage>
  );
}

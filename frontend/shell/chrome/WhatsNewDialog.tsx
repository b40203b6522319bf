import { useEffect, useState } from "react";
import { readStorage, writeStorage } from "../../platform/local-storage";
import { SEEN_WHATS_NEW_KEY } from "../../state/storageKeys";
import { Button } from "../../ui/Button";
import { Icon } from "../../ui/Icon";
import { Markdown } from "../../ui/Markdown";
import { Modal } from "../../ui/Modal";
import { formatReleaseDate, releaseNote, releaseSections, type ReleaseNote } from "./release-note";

function isDue(note: ReleaseNote): boolean {
  if (note.title.trim() === "" && note.body.trim() === "") return false;
  return readStorage(SEEN_WHATS_NEW_KEY) !== note.version;
}

/** Shows the running version's release note once, the first time that version starts. */
export function WhatsNewDialog({ note = releaseNote }: { note?: ReleaseNote }) {
  const [open, setOpen] = useState(() => isDue(note));

  // Stored as soon as it is shown, so quitting without dismissing it does not show it again.
  useEffect(() => {
    if (open) writeStorage(SEEN_WHATS_NEW_KEY, note.version);
  }, [open, note.version]);

  const close = () => setOpen(false);
  return (
    <Modal
      open={open}
      size="lg"
      title="What's New"
      onClose={close}
      footer={
        <Button variant="primary" onClick={close} data-autofocus>
          Got it
        </Button>
      }
    >
      <div className="whats-new">
        <div className="whats-new-head">
          <Icon name="sparkles" size={18} />
          <span className="whats-new-title">{note.title}</span>
          <span className="whats-new-version">v{note.version}</span>
          <span className="whats-new-date">{formatReleaseDate(note.date)}</span>
        </div>
        {releaseSections(note.body).map((section, i) => (
          <section key={i} className="whats-new-section" data-kind={section.kind}>
            {section.title && (
              <div className="whats-new-section-head">
                <Icon name={section.icon} size={14} />
                <span>{section.title}</span>
              </div>
            )}
            <Markdown text={section.body} />
          </section>
        ))}
      </div>
    </Modal>
  );
}

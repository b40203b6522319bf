import { useEffect, useState } from "react";
import { currentWindow } from "../../platform/window";
import { useAppStateReader } from "../../ui/app-store";
import { ConfirmDialog } from "../../ui/ConfirmDialog";

export function closeGuardBody(count: number): string {
  const one = count === 1;
  const first = one ? "A terminal is still running a command." : `${count} terminals are still running commands.`;
  return `${first} Closing Halvex will stop ${one ? "it" : "them"} before ${one ? "it has" : "they have"} finished.`;
}

/** Asks before the window closes while any terminal pane is busy. */
export function CloseGuard() {
  const read = useAppStateReader();
  const [busyCount, setBusyCount] = useState(0);

  useEffect(() => {
    let alive = true;
    let stop: (() => void) | null = null;
    currentWindow()
      .onCloseRequested((event) => {
        const busy = read().terminals.filter((t) => t.busy === true).length;
        if (busy === 0) return;
        event.preventDefault();
        setBusyCount(busy);
      })
      .then(
        (off) => (alive ? (stop = off) : off()),
        () => {},
      );
    return () => {
      alive = false;
      stop?.();
    };
  }, [read]);

  return (
    <ConfirmDialog
      open={busyCount > 0}
      title="Terminals still running"
      body={closeGuardBody(busyCount)}
      confirmText="Close anyway"
      cancelText="Keep working"
      danger
      onConfirm={() =>
        void currentWindow()
          .destroy()
          .catch(() => {})
      }
      onClose={() => setBusyCount(0)}
    />
  );
}

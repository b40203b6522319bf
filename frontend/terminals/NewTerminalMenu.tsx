// The caret beside the sidebar's "Projects" head: opens a shell profile or an SSH connection as a
// new pane of the active project.
import { useEffect, useLayoutEffect, useRef, useState } from "react";
import { useToast } from "../ui/toasts";
import { useAppActions, useAppSelector } from "../ui/app-store";
import { Icon } from "../ui/Icon";
import { RenameDialog } from "../ui/RenameDialog";
import { shellProfiles, sshProfile, type ShellProfile } from "./model/catalog";

const MARGIN = 8;
const GAP = 6;

export interface Rect {
  left: number;
  top: number;
  right: number;
  bottom: number;
}

/** Below the button, right-aligned to it, kept inside the window; above it when there is no room. */
export function menuPosition(button: Rect, menu: { width: number; height: number }, win: { width: number; height: number }) {
  const left = Math.max(MARGIN, Math.min(button.right - menu.width, win.width - menu.width - MARGIN));
  let top = button.bottom + GAP;
  if (top + menu.height > win.height - MARGIN) top = Math.max(MARGIN, button.top - GAP - menu.height);
  return { left, top };
}

export function NewTerminalMenu() {
  const activeProject = useAppSelector((s) => s.projects.find((p) => p.id === s.activeProjectId) ?? null);
  const actions = useAppActions();
  const { show } = useToast();
  const [open, setOpen] = useState(false);
  const [sshOpen, setSshOpen] = useState(false);
  const [pos, setPos] = useState<{ left: number; top: number } | null>(null);
  const buttonRef = useRef<HTMLButtonElement>(null);
  const menuRef = useRef<HTMLDivElement>(null);

  const place = () => {
    const b = buttonRef.current?.getBoundingClientRect();
    const m = menuRef.current?.getBoundingClientRect();
    if (!b || !m) return;
    setPos(menuPosition(b, { width: m.width, height: m.height }, { width: window.innerWidth, height: window.innerHeight }));
  };

  useLayoutEffect(() => {
    if (open) place();
    else setPos(null);
  }, [open]);

  useEffect(() => {
    if (!open) return;
    const onDown = (e: PointerEvent) => {
      const t = e.target as Node;
      if (!menuRef.current?.contains(t) && !buttonRef.current?.contains(t)) setOpen(false);
    };
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "Escape") {
        e.stopPropagation();
        setOpen(false);
      }
    };
    window.addEventListener("pointerdown", onDown, true);
    window.addEventListener("keydown", onKey, true);
    window.addEventListener("resize", place);
    return () => {
      window.removeEventListener("pointerdown", onDown, true);
      window.removeEventListener("keydown", onKey, true);
      window.removeEventListener("resize", place);
    };
  }, [open]);

  const openProfile = (profile: ShellProfile) => {
    if (!activeProject) {
      show("Add or select a workspace first.", "info");
      return;
    }
    actions.addTerminal(activeProject.id, {
      name: profile.name,
      shell: profile.shell,
      shellArgs: profile.args ?? [],
      profileTag: profile.tag,
    });
    actions.setView("workspace");
  };

  return (
    <>
      <button
        ref={buttonRef}
        type="button"
        className="icon-btn new-terminal-caret"
        aria-label="New terminal profile"
        title="New terminal…"
        onClick={() => setOpen((v) => !v)}
      >
        <Icon name="chevronDown" size={14} />
      </button>
      {open && (
        <div
          ref={menuRef}
          role="menu"
          className="new-terminal-menu"
          style={{ position: "fixed", left: pos?.left ?? 0, top: pos?.top ?? 0, visibility: pos ? "visible" : "hidden" }}
        >
          {shellProfiles.map((p) => (
            <button
              key={p.id}
              type="button"
              role="menuitem"
              className="new-terminal-item"
              onClick={() => {
                setOpen(false);
                openProfile(p);
              }}
            >
              <Icon name={p.icon} size={14} />
              <span className="new-terminal-name">{p.name}</span>
              <span className="new-terminal-tag">{p.tag}</span>
            </button>
          ))}
          <div className="new-terminal-sep" role="separator" />
          <button
            type="button"
            role="menuitem"
            className="new-terminal-item"
            onClick={() => {
              setOpen(false);
              setSshOpen(true);
            }}
          >
            <Icon name="monitor" size={14} />
            <span className="new-terminal-name">SSH Connection</span>
          </button>
        </div>
      )}
      <RenameDialog
        open={sshOpen}
        title="SSH Connection"
        label="Connect to"
        placeholder="user@host"
        confirmText="Connect"
        onClose={() => setSshOpen(false)}
        onConfirm={(value) => {
          const target = value.trim();
          if (!target) return;
          const profile = sshProfile(target);
          if (!profile) {
            show("That SSH target can't start with “-”.", "error");
            return;
          }
          openProfile(profile);
        }}
      />
    </>
  );
}

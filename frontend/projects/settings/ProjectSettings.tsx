// The per-project settings dialog: General, Rules, MCP servers, Brain and Agent CLIs. A tab is
// built the first time it is picked and then kept, hidden, so edits survive switching tabs.
import { useCallback, useEffect, useRef, useState } from "react";
import type { Project } from "../../state/types";
import { ConfirmDialog } from "../../ui/ConfirmDialog";
import { Icon, type IconName } from "../../ui/Icon";
import { Modal } from "../../ui/Modal";
import { AgentClisTab } from "./AgentClisTab";
import { BrainTab } from "./BrainTab";
import { GeneralTab } from "./GeneralTab";
import { McpTab } from "./McpTab";
import { RulesTab } from "./RulesTab";
import "./project-settings.css";

export type ProjectSettingsTab = "general" | "rules" | "mcp" | "brain" | "agents";

const tabs: { id: ProjectSettingsTab; label: string; icon: IconName; fill: boolean }[] = [
  { id: "general", label: "General", icon: "settings", fill: false },
  { id: "rules", label: "Rules", icon: "pen", fill: true },
  { id: "mcp", label: "MCP servers", icon: "nodes", fill: false },
  { id: "brain", label: "Brain", icon: "sparkles", fill: true },
  { id: "agents", label: "Agent CLIs", icon: "terminal", fill: false },
];

export interface ProjectSettingsProps {
  open: boolean;
  project: Project | null;
  onClose(): void;
  initialTab?: ProjectSettingsTab;
}

export function ProjectSettings({ open, project, onClose, initialTab = "general" }: ProjectSettingsProps) {
  if (!open || !project) return null;
  return <SettingsFrame key={project.id} project={project} onClose={onClose} initialTab={initialTab} />;
}

/** Who has unsaved edits, as the close confirmation names them. */
export function unsavedBody(rules: boolean, brain: boolean): string {
  const who = [rules && "A rules file", brain && "The Brain"].filter(Boolean).join(" and ");
  return `${who} has unsaved edits. Closing project settings will lose them.`;
}

function SettingsFrame({ project, onClose, initialTab }: { project: Project; onClose(): void; initialTab: ProjectSettingsTab }) {
  const [tab, setTab] = useState<ProjectSettingsTab>(initialTab);
  const [built, setBuilt] = useState<ReadonlySet<ProjectSettingsTab>>(() => new Set([initialTab]));
  const [dirty, setDirty] = useState({ rules: false, brain: false });
  const [askClose, setAskClose] = useState(false);
  // Inner confirmations open per tab; while any is open the outer dialog ignores close requests.
  const overlays = useRef(new Set<string>());
  const releases = useRef<number[]>([]);

  useEffect(() => setTab(initialTab), [initialTab]);
  useEffect(() => {
    setBuilt((seen) => (seen.has(tab) ? seen : new Set([...seen, tab])));
  }, [tab]);
  useEffect(() => () => releases.current.forEach((t) => window.clearTimeout(t)), []);

  const overlayReport = useCallback((source: string, open: boolean) => {
    if (open) overlays.current.add(source);
    // Released after the current event, so the Escape that closed the inner dialog is spent.
    else releases.current.push(window.setTimeout(() => overlays.current.delete(source), 0));
  }, []);
  const onRulesOverlay = useCallback((open: boolean) => overlayReport("rules", open), [overlayReport]);
  const onMcpOverlay = useCallback((open: boolean) => overlayReport("mcp", open), [overlayReport]);
  const onBrainOverlay = useCallback((open: boolean) => overlayReport("brain", open), [overlayReport]);
  const onRulesDirty = useCallback((value: boolean) => setDirty((d) => (d.rules === value ? d : { ...d, rules: value })), []);
  const onBrainDirty = useCallback((value: boolean) => setDirty((d) => (d.brain === value ? d : { ...d, brain: value })), []);

  const requestClose = () => {
    if (overlays.current.size > 0 || askClose) return;
    if (dirty.rules || dirty.brain) setAskClose(true);
    else onClose();
  };

  const panel = (id: ProjectSettingsTab) => {
    switch (id) {
      case "general":
        return <GeneralTab project={project} />;
      case "rules":
        return <RulesTab project={project} onDirtyChange={onRulesDirty} onOverlay={onRulesOverlay} />;
      case "mcp":
        return <McpTab project={project} onOverlay={onMcpOverlay} />;
      case "brain":
        return <BrainTab project={project} onDirtyChange={onBrainDirty} onOverlay={onBrainOverlay} />;
      case "agents":
        return <AgentClisTab project={project} />;
    }
  };

  return (
    <Modal open size="lg" title={`Project settings — ${project.name}`} onClose={requestClose}>
      <div className="ps-frame">
        <nav className="ps-nav">
          <div className="ps-path" title={project.path}>
            {/* The box runs right to left so a long path loses its start, not its end; the path
                itself stays left to right, or a trailing slash would jump to the front. */}
            <bdi dir="ltr">{project.path}</bdi>
          </div>
          <div role="tablist" aria-orientation="vertical" aria-label="Project settings sections" className="ps-tabs">
            {tabs.map((t) => (
              <button
                key={t.id}
                type="button"
                role="tab"
                id={`ps-tab-${t.id}`}
                aria-controls={`ps-panel-${t.id}`}
                aria-selected={t.id === tab}
                className={t.id === tab ? "ps-tab is-active" : "ps-tab"}
                onClick={() => setTab(t.id)}
              >
                <Icon name={t.icon} size={15} />
                <span>{t.label}</span>
                {((t.id === "rules" && dirty.rules) || (t.id === "brain" && dirty.brain)) && (
                  <span className="ps-chip ps-chip-warn">Unsaved</span>
                )}
              </button>
            ))}
          </div>
        </nav>
        {tabs.map((t) =>
          built.has(t.id) ? (
            <div
              key={t.id}
              id={`ps-panel-${t.id}`}
              role="tabpanel"
              aria-labelledby={`ps-tab-${t.id}`}
              className={t.fill ? "ps-panel ps-panel-fill" : "ps-panel"}
              hidden={t.id !== tab}
            >
              {panel(t.id)}
            </div>
          ) : null,
        )}
      </div>
      <ConfirmDialog
        open={askClose}
        title="Close without saving?"
        body={unsavedBody(dirty.rules, dirty.brain)}
        confirmText="Discard and close"
        cancelText="Keep editing"
        danger
        onConfirm={onClose}
        onClose={() => setAskClose(false)}
      />
    </Modal>
  );
}

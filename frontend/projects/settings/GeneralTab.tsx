// The General tab: the project's name and folder, then the proof gate and the daily budget.
import { useEffect, useState } from "react";
import { openInVsCode, pathExists, revealInFileManager } from "../../shell/commands";
import type { Project } from "../../state/types";
import { useAppActions } from "../../ui/app-store";
import { Button } from "../../ui/Button";
import { LimitNote } from "../../ui/LimitNote";
import { SettingsGroup } from "../../ui/settings-blocks";
import { useToast } from "../../ui/toasts";
import { BudgetSection } from "./BudgetSection";
import { ProofGateSection } from "./ProofGateSection";
import { useAlive } from "./useAlive";

const NAME_MAX = 80;

export function GeneralTab({ project }: { project: Project }) {
  const actions = useAppActions();
  const toast = useToast();
  const alive = useAlive();
  const [name, setName] = useState(project.name);
  const [exists, setExists] = useState<boolean | null>(null);

  useEffect(() => setName(project.name), [project.name]);
  useEffect(() => {
    let current = true;
    setExists(null);
    pathExists(project.path).then(
      (found) => current && setExists(found),
      () => current && setExists(null),
    );
    return () => {
      current = false;
    };
  }, [project.path]);

  const commitName = () => {
    const trimmed = name.trim();
    if (!trimmed) setName(project.name);
    else {
      setName(trimmed);
      if (trimmed !== project.name) actions.renameProject(project.id, trimmed);
    }
  };
  const fail = (e: unknown) => toast.show(String(e), "error");
  const missing = exists === false;

  return (
    <div className="ps-page">
      <SettingsGroup title="Project">
        <label className="field">
          <span className="field-label">Name</span>
          <input
            className="text-input"
            value={name}
            maxLength={NAME_MAX}
            onChange={(e) => setName(e.target.value)}
            onBlur={commitName}
            onKeyDown={(e) => e.key === "Enter" && e.currentTarget.blur()}
          />
          <LimitNote value={name} max={NAME_MAX} />
        </label>
        <div className="field">
          <span className="field-label">Folder</span>
          <div className="ps-row">
            <input className="text-input ps-grow ps-mono" readOnly value={project.path} aria-label="Project folder" title={project.path} />
            <Button icon="folder" disabled={missing} onClick={() => revealInFileManager(project.path).catch(fail)}>
              Reveal
            </Button>
            <Button icon="code" disabled={missing} onClick={() => openInVsCode(project.path).catch(fail)}>
              Open in VS Code
            </Button>
          </div>
          {missing && (
            <p className="ps-warn" role="alert">
              This folder is missing — it may have been moved. Agents, the proof gate and the file tabs here can't work until it is back.
            </p>
          )}
        </div>
      </SettingsGroup>
      <ProofGateSection project={project} alive={alive} />
      <BudgetSection project={project} />
    </div>
  );
}

// The dialog that creates or edits a workflow: its name, the model of each stage, and under
// "More options" its brief, route, permission and colour.
import { useState } from "react";
import type { Project } from "../../state/types";
import { useAppSelector } from "../../ui/app-store";
import { Button, classNames } from "../../ui/Button";
import { LimitNote } from "../../ui/LimitNote";
import { Modal } from "../../ui/Modal";
import { RadioCard } from "../../ui/settings-blocks";
import { defaultMachine } from "../model/machines";
import { LEVEL_LABELS } from "../model/modelPickers";
import type { ThreadPermission } from "../model/thread";
import type { WorkflowAgent } from "../model/threadsState";
import type { RoleModel } from "../model/turnRules";
import { useThreads } from "../threads";
import { useDefaultMachineCatalog } from "../useModelCatalog";
import { PERMISSION_LABELS } from "./RunOptions";
import { StageControl } from "./StageControl";
import { workflowDraftFrom, workflowFieldsOf, type WorkflowDraft } from "./workflowDraft";

/** A workflow name is cut here when it is stored; the field stops at the same place. */
const WORKFLOW_NAME_MAX = 60;

export const HUES = [18, 48, 140, 172, 205, 232, 272, 330];

export const LEVEL_HINTS: Record<string, string> = {
  auto: "Every request is classified first — cheaply — and routed to the level it deserves.",
  trivial: "Small, obvious, low-risk — straight to the builder.",
  normal: "Ordinary feature work — the builder plans and executes.",
  complex: "Architect writes a spec, builder implements, reviewer checks.",
  highRisk: "Same as Complex, and you approve the spec before anything is written.",
};

const PERMISSION_HINTS: Record<ThreadPermission, string> = {
  plan: "Every request stops with a plan and waits for your approval before anything changes.",
  acceptEdits: "Edits files and runs the project's usual build and test commands on its own.",
  full: "Runs any command in this project without asking.",
};

export const HIGH_RISK_CAUTION =
  "Every request from this workflow will wait for you to approve its specification — including routine runs, which fire while nobody is watching.";
export const FULL_ACCESS_CAUTION =
  "Routines run unattended. With Full access this agent can run any command in this project while nobody is watching — choose it only for work you would trust to a script.";

function CatalogNote({ catalog }: { catalog: ReturnType<typeof useDefaultMachineCatalog> }) {
  if (catalog.loading) return <div className="editor-note">Loading AI machine models…</div>;
  if (catalog.error) return <div className="editor-note is-error">{`AI machine unavailable: ${catalog.error}`}</div>;
  const n = catalog.models.length;
  return <div className="editor-note">{`${n} AI machine model${n === 1 ? "" : "s"} available.`}</div>;
}

export function WorkflowEditor({ project, agent, onClose }: { project: Project; agent: WorkflowAgent | null; onClose(): void }) {
  const { actions } = useThreads();
  const machine = useAppSelector((s) => defaultMachine(s.settings));
  const catalog = useDefaultMachineCatalog(machine !== null);
  const [draft, setDraft] = useState<WorkflowDraft>(() => workflowDraftFrom(agent));
  const [more, setMore] = useState(agent === null);
  const set = (patch: Partial<WorkflowDraft>) => setDraft((d) => ({ ...d, ...patch }));

  const onMachine = draft.build.provider === "machine";
  const stageDefault = onMachine ? "Recommended · Claude Opus 5.5" : "Same as Build";
  const stageProps = { offerMachine: machine !== null, machineModel: machine?.model ?? "", served: catalog.models };

  const save = () => {
    const saved = actions.saveAgent(workflowFieldsOf(draft, project.id, agent?.id));
    if (!agent) actions.selectAgent(saved.id);
    onClose();
  };

  return (
    <Modal
      open
      size="lg"
      title={agent ? "Edit workflow" : "New workflow"}
      onClose={onClose}
      footer={
        <>
          <Button variant="ghost" onClick={onClose}>
            Cancel
          </Button>
          <Button variant="primary" onClick={save}>
            {agent ? "Save changes" : "Create workflow"}
          </Button>
        </>
      }
    >
      <div className="workflow-editor">
        <label className="editor-field">
          <span>Name</span>
          <input
            data-autofocus
            maxLength={WORKFLOW_NAME_MAX}
            placeholder={`${project.name} workflow`}
            value={draft.name}
            onChange={(e) => set({ name: e.target.value })}
          />
          <LimitNote value={draft.name} max={WORKFLOW_NAME_MAX} />
        </label>
        <fieldset className="editor-group">
          <legend>Models by stage</legend>
          <StageControl label="Plan" value={draft.plan} defaultLabel={stageDefault} {...stageProps} onChange={(plan) => set({ plan })} />
          <StageControl
            label="Build"
            value={draft.build}
            {...stageProps}
            onChange={(build: RoleModel | null) => set({ build: build ?? { provider: "claude" } })}
          />
          <StageControl
            label="Review"
            value={draft.review}
            defaultLabel={stageDefault}
            {...stageProps}
            onChange={(review) => set({ review })}
          />
          {machine && <CatalogNote catalog={catalog} />}
        </fieldset>
        <button type="button" className="link-btn editor-more" aria-expanded={more} onClick={() => setMore(!more)}>
          More options
        </button>
        {more && (
          <>
            <label className="editor-field">
              <span>Brief</span>
              <textarea maxLength={4_000} rows={4} value={draft.brief} onChange={(e) => set({ brief: e.target.value })} />
              <small>Added to every task and scheduled run.</small>
            </label>
            <fieldset className="editor-group" role="radiogroup" aria-label="Route">
              <legend>Route</legend>
              {Object.entries(LEVEL_LABELS).map(([id, label]) => (
                <RadioCard
                  key={id}
                  selected={draft.orchestration === id}
                  onSelect={() => set({ orchestration: id })}
                  title={label}
                  desc={LEVEL_HINTS[id]}
                />
              ))}
            </fieldset>
            {draft.orchestration === "highRisk" && <div className="editor-caution">{HIGH_RISK_CAUTION}</div>}
            <fieldset className="editor-group" role="radiogroup" aria-label="Permission">
              <legend>Permission</legend>
              {(Object.keys(PERMISSION_LABELS) as ThreadPermission[]).map((p) => (
                <RadioCard
                  key={p}
                  selected={draft.permission === p}
                  onSelect={() => set({ permission: p })}
                  title={PERMISSION_LABELS[p]}
                  desc={PERMISSION_HINTS[p]}
                />
              ))}
            </fieldset>
            {draft.permission === "full" && <div className="editor-caution">{FULL_ACCESS_CAUTION}</div>}
            <fieldset className="editor-group editor-hues" aria-label="Colour">
              <legend>Colour</legend>
              {HUES.map((h) => (
                <button
                  key={h}
                  type="button"
                  aria-label={`Hue ${h}`}
                  aria-pressed={draft.hue === h}
                  className={classNames("editor-hue", draft.hue === h && "is-on")}
                  style={{ background: `hsl(${h} 55% 45%)` }}
                  onClick={() => set({ hue: h })}
                />
              ))}
            </fieldset>
          </>
        )}
      </div>
    </Modal>
  );
}

// Designing a board of several panes for the active project: compute, shape, one engine per pane,
// and an optional favourite.
import { useState } from "react";
import { Button, classNames, IconButton } from "../../ui/Button";
import type { FolderEntry, TerminalSetup } from "../../state";
import { DEFAULT_SETUP_CHOICE, describeSlot, type PaneSlot } from "../model/catalog";
import { useCliAvailability } from "../cliAvailability";
import { layoutPresets, leafCount } from "../model/layout";
import type { BoardLaunch } from "./boardLaunch";
import { BoardCanvas } from "./BoardCanvas";
import {
  choosePreset,
  defaultFavoriteName,
  designerDetail,
  designerLaunch,
  initialDesigner,
  pickEngine,
  removePane,
  resizeBoard,
  setSaveFavorite,
  splitPane,
  type DesignerState,
} from "./designerModel";
import { LayoutMiniature } from "./LayoutMiniature";
import "./setup.css";

export interface BoardDesignerProps {
  projectName: string;
  fixedFolder: { path: string; name: string };
  folderHistory: FolderEntry[];
  defaults: TerminalSetup | null | undefined;
  onStart(launch: BoardLaunch): void;
  onCancel(): void;
}

const terminalsText = (n: number) => `${n} ${n === 1 ? "terminal" : "terminals"}`;

export function BoardDesigner({ projectName, fixedFolder, defaults, onStart, onCancel }: BoardDesignerProps) {
  const { preferred } = useCliAvailability();
  const [d, setD] = useState<DesignerState>(() => initialDesigner(defaults, preferred(DEFAULT_SETUP_CHOICE)));
  const edit = (fn: (d: DesignerState) => DesignerState) => setD((current) => fn(current));
  const canOpen = fixedFolder.path.trim() !== "";

  return (
    <div className="board-designer">
      <div className="designer-head">
        <div>
          <div className="designer-title">{projectName}</div>
          <div className="designer-lead">Pick a repository and a setup — then start.</div>
        </div>
        <IconButton icon="close" label="Cancel" onClick={onCancel} />
      </div>

      <section className="designer-section">
        <div className="designer-section-head">
          <span>Repository</span>
        </div>
        <div className="designer-repo" title={fixedFolder.path}>
          {fixedFolder.path}
        </div>
      </section>

      <section className="designer-section">
        <div className="designer-section-head">
          <span>Compute</span>
          <span className="designer-detail">{d.compute === "hybrid" ? "AI machine connected" : "This PC only"}</span>
        </div>
        <div className="compute-cards" role="radiogroup" aria-label="Project compute">
          <button
            type="button"
            role="radio"
            aria-checked={d.compute === "hybrid"}
            className={classNames("compute-card", d.compute === "hybrid" && "on")}
            onClick={() => edit((s) => ({ ...s, compute: "hybrid" }))}
          >
            <span className="compute-card-title">Hybrid workspace</span>
            <span className="compute-card-text">
              Use this folder normally. Send <code>@relay</code> work to another computer for heavier builds, renders, and tests.
            </span>
          </button>
          <button
            type="button"
            role="radio"
            aria-checked={d.compute === "local"}
            className={classNames("compute-card", d.compute === "local" && "on")}
            onClick={() => edit((s) => ({ ...s, compute: "local" }))}
          >
            <span className="compute-card-title">Local only</span>
            <span className="compute-card-text">All terminals and agents stay on this computer.</span>
          </button>
        </div>
      </section>

      <section className="designer-section">
        <div className="designer-section-head">
          <span>Board layout</span>
          <span className="designer-detail">{designerDetail(d)}</span>
        </div>
        <div className="preset-tiles">
          {layoutPresets.map((preset) => {
            const tree = preset.build();
            const on = d.presetId === preset.id;
            return (
              <button
                key={preset.id}
                type="button"
                className={classNames("preset-tile", on && "on")}
                aria-pressed={on}
                title={preset.sub}
                onClick={() => edit((s) => choosePreset(s, preset.id))}
              >
                <LayoutMiniature layout={tree} />
                <span className="preset-name">{preset.name}</span>
                <span className="preset-count">{terminalsText(leafCount(tree))}</span>
              </button>
            );
          })}
          {d.custom && (
            <button type="button" className="preset-tile on" aria-pressed="true">
              <LayoutMiniature layout={d.tree} />
              <span className="preset-name">Custom</span>
              <span className="preset-count">{terminalsText(leafCount(d.tree))}</span>
            </button>
          )}
        </div>
        <div className="designer-hint">Click a pane to choose its engine. Drag edges to resize. Split or remove panes anytime.</div>
        <BoardCanvas
          layout={d.tree}
          label={(i) => `Terminal ${i + 1}`}
          sublabel={(i) => describeSlot(d.slots[i] ?? { id: "none" })}
          engine={(i) => d.slots[i] ?? { id: "none" }}
          onPickEngine={(i, slot: PaneSlot) => edit((s) => pickEngine(s, i, slot))}
          onSplit={(i, dir) => edit((s) => splitPane(s, i, dir))}
          onRemove={(i) => edit((s) => removePane(s, i))}
          onResize={(tree) => edit((s) => resizeBoard(s, tree))}
        />
      </section>

      <div className="designer-foot">
        <label className="designer-favorite">
          <input
            type="checkbox"
            checked={d.saveFavorite}
            onChange={(e) => edit((s) => setSaveFavorite(s, e.target.checked, projectName))}
          />
          Save as favorite
        </label>
        {d.saveFavorite && (
          <input
            className="designer-favorite-name"
            value={d.favoriteName}
            aria-label="Favorite name"
            placeholder={defaultFavoriteName(d, projectName)}
            onChange={(e) => {
              const favoriteName = e.target.value;
              edit((s) => ({ ...s, favoriteName }));
            }}
          />
        )}
        <Button
          variant="primary"
          disabled={!canOpen}
          onClick={() => {
            const launch = designerLaunch(d, projectName, fixedFolder.path);
            if (launch) onStart(launch);
          }}
        >
          Open board
        </Button>
      </div>
    </div>
  );
}

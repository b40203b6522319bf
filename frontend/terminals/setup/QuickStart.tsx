// The empty board of a project: one click starts an agent or a shell in a single pane.
import { Button, classNames } from "../../ui/Button";
import { Icon } from "../../ui/Icon";
import { DEFAULT_SETUP_CHOICE, setupChoices, type SetupChoice } from "../model/catalog";
import { useCliAvailability } from "../cliAvailability";
import "./setup.css";

export interface QuickStartProps {
  projectName: string;
  projectPath: string;
  onLaunch(choiceId: string): void;
  onDesignBoard(): void;
}

export function QuickStart({ projectName, projectPath, onLaunch, onDesignBoard }: QuickStartProps) {
  const { isMissing, preferred } = useCliAvailability();
  const primary = preferred(DEFAULT_SETUP_CHOICE);
  const agents = setupChoices.filter((c) => c.group === "agent" && !c.custom);
  const shells = setupChoices.filter((c) => c.group === "shell");

  const tile = (choice: SetupChoice) => {
    const missing = choice.group === "agent" && isMissing(choice.id);
    return (
      <button
        key={choice.id}
        type="button"
        className={classNames("quick-tile", choice.id === primary && "primary", missing && "missing")}
        title={missing ? `${choice.name} wasn't found on this machine — opening it shows how to install it` : undefined}
        onClick={() => onLaunch(choice.id)}
      >
        <Icon name={choice.group === "agent" ? "sparkles" : "terminal"} size={16} />
        <span className="quick-tile-text">
          <span className="quick-tile-name">{choice.name}</span>
          {missing && (
            <>
              {" "}
              <span className="quick-tile-missing">Not installed</span>
            </>
          )}
        </span>
      </button>
    );
  };

  return (
    <div className="quick-start">
      <div className="quick-head">
        <h2 className="quick-title">{projectName}</h2>
        <div className="quick-path">{projectPath}</div>
      </div>
      <div className="quick-group">
        <div className="quick-group-title">Start an agent</div>
        <div className="quick-tiles">{agents.map(tile)}</div>
      </div>
      <div className="quick-group">
        <div className="quick-group-title">Open a shell</div>
        <div className="quick-tiles">{shells.map(tile)}</div>
      </div>
      <Button icon="grid" onClick={onDesignBoard}>
        Design a multi-pane board…
      </Button>
      <p className="quick-hint">
        Split a pane from its header to add more. Prefer to read the work as a conversation? Switch to <kbd>Thread</kbd> above, or press{" "}
        <kbd>Ctrl</kbd> <kbd>K</kbd> for everything else.
      </p>
    </div>
  );
}

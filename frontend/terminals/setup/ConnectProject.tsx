// The new-project screen: a folder from the dialog, a recent folder, or a saved board.
import { useConnectFolder } from "../../ui/useConnectFolder";
import { samePath } from "../../projects/model/paths";
import { type BoardTemplate, type FolderEntry, type Project } from "../../state";
import { useAppActions, useAppSelector } from "../../ui/app-store";
import { Button } from "../../ui/Button";
import { Icon } from "../../ui/Icon";
import { FavoritesList } from "./FavoritesList";
import "./setup.css";

export const RECENT_FOLDERS_SHOWN = 6;

/** The most recent folders that are not a project yet (D10: the same path in another case is another folder). */
export function recentFolders(history: FolderEntry[], projects: Project[]): FolderEntry[] {
  return history.filter((f) => !projects.some((w) => samePath(w.path, f.path))).slice(0, RECENT_FOLDERS_SHOWN);
}

export interface ConnectProjectProps {
  onPickTemplate(template: BoardTemplate): void;
  onCancel?: () => void;
}

export function ConnectProject({ onPickTemplate, onCancel }: ConnectProjectProps) {
  const actions = useAppActions();
  const folderHistory = useAppSelector((s) => s.folderHistory);
  const projects = useAppSelector((s) => s.projects);
  const templates = useAppSelector((s) => s.templates);
  const connect = useConnectFolder();
  const recent = recentFolders(folderHistory, projects);
  const favorites = templates.filter((t) => typeof t.folderPath === "string" && t.folderPath.trim() !== "");

  return (
    <div className="connect-project">
      {onCancel && (
        <div className="connect-cancel">
          <Button variant="ghost" size="sm" icon="close" onClick={onCancel}>
            Cancel
          </Button>
        </div>
      )}
      <div className="connect-hero">
        <div className="connect-glyph">
          <Icon name="folder" size={28} />
        </div>
        <h2 className="connect-title">Connect a folder</h2>
        <p className="connect-text">
          A project is a folder on this machine. Connect one, then run terminals and agents over it in Code — or hand it a task in Factory.
        </p>
        <Button variant="primary" icon="folder" onClick={() => void connect()}>
          Choose a folder…
        </Button>
      </div>
      {recent.length > 0 && (
        <section className="connect-section">
          <div className="connect-section-title">Recent folders</div>
          <div className="recent-folders">
            {recent.map((f) => (
              <button key={f.path} type="button" className="recent-folder" title={f.path} onClick={() => void connect(f.path, f.name)}>
                <Icon name="folder" size={14} />
                <b>{f.name}</b>
                <span className="recent-folder-path">{f.path}</span>
              </button>
            ))}
          </div>
        </section>
      )}
      <section className="connect-section">
        <div className="connect-section-title">Saved boards</div>
        <FavoritesList
          templates={favorites}
          onPick={onPickTemplate}
          onRemove={actions.removeTemplate}
          onRename={actions.renameTemplate}
          onReorder={actions.reorderTemplate}
        />
      </section>
    </div>
  );
}

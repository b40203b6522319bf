// Home: the greeting, what is going on in one sentence, the counts, the threads that need the
// user, earlier token usage and every project as a tile.
import { useLoops } from "../../workflows/loops";
import { useThreads, type InboxEntry } from "../../workflows/threads";
import { useAttentionCounts } from "../chrome/attention";
import { formatAgo } from "../../state/format";
import { useAppActions, useAppSelector } from "../../ui/app-store";
import type { TerminalRecord } from "../../state/types";
import { Button } from "../../ui/Button";
import { EmptyState } from "../../ui/EmptyState";
import { Icon } from "../../ui/Icon";
import { greeting, homeSubtitle, liveTerminalsByProject, NO_PROJECTS_TEXT } from "./summary";
import { UsageCard } from "./UsageCard";
import "./home.css";

const NEEDS_YOU_SHOWN = 4;

/** The same panes in the same projects and states: all Home counts of them. */
function sameLivePanes(a: TerminalRecord[], b: TerminalRecord[]): boolean {
  return a.length === b.length && a.every((t, i) => t.projectId === b[i].projectId && t.status === b[i].status);
}

export function HomeView() {
  const actions = useAppActions();
  const workspaces = useAppSelector((s) => s.projects);
  const terminals = useAppSelector((s) => s.terminals, sameLivePanes);
  const threads = useThreads();
  const { loops } = useLoops();
  const waiting = useAttentionCounts().inbox;

  const live = liveTerminalsByProject(terminals);
  const liveTerminals = [...live.values()].reduce((a, b) => a + b, 0);
  const agentsWorking = threads.state.threads.filter((t) => t.status === "running").length;
  const byRecent = [...workspaces].sort((a, b) => Date.parse(b.lastOpenedAt) - Date.parse(a.lastOpenedAt) || 0);
  const subtitle = homeSubtitle(
    { projects: workspaces.length, liveTerminals, liveProjects: live.size, agentsWorking, waiting },
    byRecent[0] ?? null,
  );
  const projectName = (id: string) => workspaces.find((w) => w.id === id)?.name ?? "Project";

  const openEntry = (entry: InboxEntry) => {
    actions.updateSettings({ appMode: "agents" });
    actions.setActiveProject(entry.projectId);
    threads.actions.selectAgent(entry.agentId ?? null);
    threads.actions.selectThread(entry.agentId ? `agent:${entry.agentId}` : entry.projectId, entry.threadId);
  };

  const stats: [string, number][] = [
    ["Projects", workspaces.length],
    ["Live terminals", liveTerminals],
    ["Agents working", agentsWorking],
    ["Waiting on you", waiting],
  ];

  return (
    <div className="home-view">
      <header className="home-header">
        <div>
          <h1>{greeting(new Date().getHours())}</h1>
          <p className="home-subtitle">{subtitle}</p>
        </div>
        <Button variant="primary" icon="plus" onClick={actions.startNewProject}>
          Connect a folder
        </Button>
      </header>
      <div className="home-stats">
        {stats.map(([label, value]) => (
          <div key={label} className="home-stat">
            <strong>{value}</strong>
            <span>{label}</span>
          </div>
        ))}
      </div>
      {threads.inbox.length > 0 && (
        <section className="home-card" aria-label="Needs you">
          <div className="home-card-head">
            <h2>Needs you</h2>
            <span className="home-count">{threads.inbox.length}</span>
            <span className="home-spacer" />
            <button type="button" className="home-link" onClick={() => actions.setView("inbox")}>
              Open inbox
            </button>
          </div>
          {threads.inbox.slice(0, NEEDS_YOU_SHOWN).map((entry) => (
            <button key={entry.id} type="button" className="home-needs" onClick={() => openEntry(entry)}>
              <i className={`home-dot kind-${entry.kind}`} />
              <span className="home-needs-text">
                <strong>{entry.title}</strong>
                <span>
                  {projectName(entry.projectId)} · {entry.detail}
                </span>
              </span>
              <span className="home-when">{formatAgo(entry.at)}</span>
            </button>
          ))}
        </section>
      )}
      <UsageCard />
      <section className="home-card" aria-label="Projects">
        <div className="home-card-head">
          <h2>Projects</h2>
          {workspaces.length > 0 && <span className="home-count">{workspaces.length}</span>}
        </div>
        {workspaces.length === 0 ? (
          <EmptyState
            icon="folder"
            title="No projects yet"
            body={NO_PROJECTS_TEXT}
            action={
              <Button variant="primary" icon="plus" onClick={actions.startNewProject}>
                Connect a folder
              </Button>
            }
          />
        ) : (
          <div className="home-tiles">
            {byRecent.map((ws) => {
              const running = loops.filter((l) => l.projectId === ws.id && l.status === "running").length;
              const liveHere = live.get(ws.id) ?? 0;
              return (
                <button
                  key={ws.id}
                  type="button"
                  className="home-tile"
                  data-project-id={ws.id}
                  onClick={() => actions.setActiveProject(ws.id)}
                >
                  <span className="home-tile-top">
                    <span className="home-chip">
                      <Icon name="folder" size={12} />
                      {running > 0 ? `${running} ${running === 1 ? "loop" : "loops"} running` : "Project"}
                    </span>
                    {liveHere > 0 && (
                      <span className="home-live">
                        <i /> {liveHere} live
                      </span>
                    )}
                  </span>
                  <strong className="home-tile-name">{ws.name}</strong>
                  <span className="home-tile-path" title={ws.path}>
                    {ws.path}
                  </span>
                  <span className="home-tile-foot">
                    {ws.label && <span className="home-tag">{ws.label}</span>}
                    <span>{formatAgo(ws.lastOpenedAt)}</span>
                  </span>
                </button>
              );
            })}
          </div>
        )}
      </section>
    </div>
  );
}

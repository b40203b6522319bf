// The Workflows mode of a project in its least form: the project's threads, the selected thread's
// transcript and a composer that sends a turn or stops the running one.
import { useState, type KeyboardEvent } from "react";
import type { Project } from "../../shell/state/types";
import { Button, classNames } from "../../shell/ui/Button";
import { useThreads } from "../threads";
import { ThreadTranscript } from "./ThreadTranscript";
import "./workflows.css";

const STATUS_LABELS: Record<string, string> = {
  idle: "Ready",
  running: "Working",
  awaiting_approval: "Plan ready",
  failed: "Failed",
};

export default function WorkflowsView({ project }: { project: Project }) {
  const { state, threadsFor, actions } = useThreads();
  const threads = threadsFor(project.id);
  const selectedId = state.selectedThread[project.id];
  const thread = threads.find((t) => t.id === selectedId) ?? null;
  const [draft, setDraft] = useState("");
  const [error, setError] = useState<string | null>(null);

  const send = async () => {
    const target = thread ?? actions.createThread(project.id);
    const answer = await actions.send(target.id, draft);
    setError(answer);
    if (answer === null) setDraft("");
  };
  const onKeyDown = (e: KeyboardEvent<HTMLTextAreaElement>) => {
    if (e.key === "Enter" && !e.shiftKey) {
      e.preventDefault();
      void send();
    }
  };

  return (
    <div className="workflows-view">
      <aside className="workflows-threads" aria-label="Threads">
        <Button variant="primary" onClick={() => actions.createThread(project.id)}>
          New thread
        </Button>
        {threads.map((t) => (
          <button
            key={t.id}
            type="button"
            className={classNames("thread-row", t.id === selectedId && "is-selected", t.unread && "is-unread")}
            data-status={t.status}
            onClick={() => actions.selectThread(project.id, t.id)}
          >
            <span className="thread-row-title">{t.title}</span>
            <span className="thread-row-status">{STATUS_LABELS[t.status] ?? t.status}</span>
          </button>
        ))}
      </aside>
      <section className="workflows-thread">
        {thread ? (
          <>
            <header className="thread-header">
              <h2 className="thread-title">{thread.title}</h2>
              <span className="thread-status" data-status={thread.status}>
                {STATUS_LABELS[thread.status] ?? thread.status}
              </span>
            </header>
            <ThreadTranscript items={thread.items} />
          </>
        ) : (
          <div className="workflows-empty">Send a message to start a thread in {project.name}.</div>
        )}
        <div className="thread-composer">
          <textarea
            aria-label="Message"
            placeholder="Ask the agent to do something…"
            value={draft}
            onChange={(e) => setDraft(e.target.value)}
            onKeyDown={onKeyDown}
          />
          {thread?.status === "running" ? (
            <Button onClick={() => void actions.cancel(thread.id)}>Stop</Button>
          ) : (
            <Button variant="primary" onClick={() => void send()}>
              Send
            </Button>
          )}
        </div>
        {error && (
          <div className="thread-composer-error" role="alert">
            {error}
          </div>
        )}
      </section>
    </div>
  );
}

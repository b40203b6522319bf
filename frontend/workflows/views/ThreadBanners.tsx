// The banners over a transcript: a plan waiting for the person's yes, and a
// thread that stopped with an error.
import { Button } from "../../ui/Button";
import type { Thread } from "../model/thread";

export function ThreadBanners({ thread, onApprove }: { thread: Thread; onApprove(): void }) {
  if (thread.status === "awaiting_approval") {
    const staged = thread.orchestration?.phase === "awaiting_approval";
    return (
      <div className="thread-banner thread-banner-approval" role="region" aria-label="Approval">
        <div className="thread-banner-text">
          <strong>{staged ? "Specification ready" : "Plan ready"}</strong>
          <span>
            {staged
              ? "This was classified high risk. Nothing has been changed yet — approving hands the specification to the builder."
              : "Nothing has changed on disk yet. Reply instead to revise the plan."}
          </span>
        </div>
        <Button variant="primary" size="sm" onClick={onApprove}>
          Approve &amp; implement
        </Button>
      </div>
    );
  }
  if (thread.status === "failed") {
    return (
      <div className="thread-banner thread-banner-failed" role="region" aria-label="Failure">
        <div className="thread-banner-text">
          <strong>{thread.lastError || "This thread stopped with an error."}</strong>
          <span>Send a message to pick it back up.</span>
        </div>
      </div>
    );
  }
  return null;
}

// The card under a finished turn: what it did, what ran and changed, and what to check by hand.
import { classNames } from "../../ui/Button";
import type { Thread } from "../model/thread";
import { threadSummaryCard } from "../model/summaryCard";
import { summaryFacts } from "../model/transcriptView";

export function SummaryCard({ thread }: { thread: Thread }) {
  const card = threadSummaryCard(thread);
  if (!card) return null;
  const { facts, bad } = summaryFacts(card);
  return (
    <div className={classNames("summary-card", bad && "is-bad")} data-outcome={card.outcome}>
      <div className="summary-card-what">{card.what}</div>
      {facts && <div className="summary-card-facts">{facts}</div>}
      <div className="summary-card-manual">{card.manual}</div>
    </div>
  );
}

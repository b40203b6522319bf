// The crew missions ("work cards") the sidecar keeps per project.
import { segment, sidecarFetch } from "./sidecar";

/** A work card as the sidecar sends it; its members belong to the sidecar. */
export type WorkCard = Record<string, unknown>;

export async function fetchWorkCards(projectId: string): Promise<WorkCard[]> {
  const cards = await sidecarFetch<unknown>(`/work-cards?workspaceId=${encodeURIComponent(projectId)}`);
  return Array.isArray(cards) ? (cards as WorkCard[]) : [];
}

export async function fetchWorkCard(cardId: string): Promise<WorkCard | undefined> {
  return sidecarFetch<WorkCard>(`/work-cards/${segment(cardId)}`);
}

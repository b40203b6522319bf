// Crew templates are carried from earlier versions: the store loads, migrates, seeds and writes
// them back, and no view changes them.
import { nowIso } from "./ids";
import type { CrewMember, CrewRole, CrewTemplate } from "./types";

export const crewRoles: CrewRole[] = ["director", "scout", "builder", "reviewer", "tester"];

interface CrewPreset {
  id: string;
  size: number;
  name: string;
  tagline: string;
  roles: CrewRole[];
  briefs: Partial<Record<CrewRole, string>>;
}

export const crewPresets: CrewPreset[] = [
  {
    id: "quick",
    size: 3,
    name: "Quick Strike",
    tagline: "Triage and ship a small fix fast.",
    roles: ["director", "builder", "reviewer"],
    briefs: {
      builder: "Make the smallest surgical fix that resolves the issue — no refactors or scope creep.",
      reviewer: "Check the fix is correct and regression-free; skip broader cleanup.",
    },
  },
  {
    id: "standard",
    size: 4,
    name: "Standard Crew",
    tagline: "Plan, build, review, test.",
    roles: ["director", "builder", "reviewer", "tester"],
    briefs: {},
  },
  {
    id: "research",
    size: 4,
    name: "Recon Crew",
    tagline: "Map the code first, then build.",
    roles: ["director", "scout", "builder", "reviewer"],
    briefs: { scout: "Map the codebase and gather context thoroughly before any building starts." },
  },
  {
    id: "review",
    size: 4,
    name: "Code Audit",
    tagline: "Scrutinize an existing change.",
    roles: ["director", "reviewer", "reviewer", "tester"],
    briefs: {
      director: "Run this as a code audit — point the crew at defects, security gaps, and risky patterns, not new features.",
      reviewer: "Hunt for bugs, security issues, and risky patterns; flag each finding with a severity.",
      tester: "Probe the risky paths for regressions and edge cases the audit surfaces.",
    },
  },
  {
    id: "swarm",
    size: 5,
    name: "Build Swarm",
    tagline: "Two builders for parallel work.",
    roles: ["director", "builder", "builder", "reviewer", "tester"],
    briefs: {
      director: "Split the work into independent slices so both builders run in parallel without colliding.",
      builder: "You're one of two parallel builders — keep your change scoped to your assignment.",
    },
  },
  {
    id: "security",
    size: 5,
    name: "Security Detail",
    tagline: "Tackle any task with security front of mind.",
    roles: ["director", "scout", "builder", "reviewer", "tester"],
    briefs: {
      director:
        "Make security a first-class goal of the mission, whatever it is — shipping a feature or auditing existing code. Have the crew threat-model the change first, work secure-by-default, and surface auth, input-validation, secrets, and dependency risks. Follow OWASP and modern secure-coding practice.",
      scout:
        "Map the attack surface and trust boundaries: where untrusted input enters, how authentication and authorization flow, and where secrets or sensitive data live.",
      builder:
        "Build secure by default — validate and sanitize every input, parameterize queries, enforce authorization on each path, never hardcode or log secrets, and prefer safe, well-maintained dependencies.",
      reviewer:
        "Review for security: injection, broken auth/access control, SSRF, insecure deserialization, secret leakage, vulnerable dependencies, and missing input validation. Flag each finding with a severity.",
      tester:
        "Probe the security-sensitive paths — auth, input boundaries, and error handling — for bypasses, injection, and edge-case regressions.",
    },
  },
  {
    id: "battalion",
    size: 9,
    name: "Full Battalion",
    tagline: "Full-scale assault on a big feature.",
    roles: ["director", "scout", "scout", "builder", "builder", "builder", "builder", "reviewer", "tester"],
    briefs: {
      director: "Decompose the feature: scouts map the terrain, builders take parallel slices, then converge.",
      scout: "Map your assigned area of the codebase to brief the builders.",
      builder: "You're one of several parallel builders — stay within your assigned slice.",
    },
  },
];

const SEEDED_MODEL: Partial<Record<string, string>> = {
  director: "claude-fable-5",
  scout: "claude-haiku-4-5",
  reviewer: "claude-sonnet-4-6",
  tester: "claude-haiku-4-5",
};

function member(role: CrewRole, brief?: string): CrewMember {
  const m: CrewMember = { role, provider: "claude", model: SEEDED_MODEL[role] ?? "claude-opus-5", permissionMode: "auto" };
  if (brief) m.prompt = brief;
  return m;
}

/**
 * Adds each preset once: a preset the user removed later is not seeded again, because its id
 * stays in the seeded list.
 */
export function seedCrewPresets(
  templates: CrewTemplate[],
  seededIds: string[],
): { crewTemplates: CrewTemplate[]; seededPresetIds: string[] } {
  const seeded = [...seededIds];
  const fresh: CrewTemplate[] = [];
  for (const preset of crewPresets) {
    const id = `preset-${preset.id}`;
    if (seeded.includes(id)) continue;
    seeded.push(id);
    if (templates.some((t) => t.id === id)) continue;
    fresh.push({
      id,
      name: preset.name,
      tagline: preset.tagline,
      createdAt: nowIso(),
      presetId: preset.id,
      presetName: preset.name,
      team: preset.roles.map((r) => member(r, preset.briefs[r])),
    });
  }
  return { crewTemplates: [...fresh, ...templates], seededPresetIds: seeded };
}

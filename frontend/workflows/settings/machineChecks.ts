// Connection checks of the AI machines page: one status per machine while the page is shown, a
// reply kept only when the machine still has the address and token it was asked with, and the
// checks repeated every 30 seconds.
import { useCallback, useRef, useState, type MutableRefObject } from "react";
import { errorText } from "../../platform/ipc";
import { usePoll } from "../../ui/usePoll";
import { listModels, type CatalogModel } from "../commands/models";
import type { AiMachine } from "../model/machines";

export interface MachineCheck {
  busy: boolean;
  text: string;
  ok: boolean;
  models: string[];
  details: CatalogModel[];
}

export const RECHECK_MS = 30_000;

/** "3 models available · 32k context." */
export function checkSummary(models: number, context: number | null): string {
  return `${models} models available${context ? ` · ${Math.round(context / 1024)}k context` : ""}.`;
}

/** The model a machine without one gets after a check. */
export function firstModel(models: readonly string[]): string {
  return models.includes("qwen3.8-27b") ? "qwen3.8-27b" : (models[0] ?? "");
}

export function useMachineChecks(
  latest: MutableRefObject<AiMachine[]>,
  update: (id: string, patch: (m: AiMachine) => Partial<AiMachine>) => void,
) {
  const [checks, setChecks] = useState<Record<string, MachineCheck>>({});
  const counters = useRef(new Map<string, number>());

  const check = useCallback(
    (id: string) => {
      const machine = latest.current.find((m) => m.id === id);
      const endpoint = machine?.endpoint.trim() ?? "";
      if (!machine || !endpoint) return;
      const token = machine.token;
      const ticket = (counters.current.get(id) ?? 0) + 1;
      counters.current.set(id, ticket);
      const current = () => {
        const now = latest.current.find((m) => m.id === id);
        return counters.current.get(id) === ticket && now !== undefined && now.endpoint.trim() === endpoint && now.token === token;
      };
      setChecks((c) => ({ ...c, [id]: { busy: true, text: "Looking…", ok: false, models: [], details: [] } }));
      listModels(endpoint, token).then(
        (catalog) => {
          if (!current()) return;
          const text = checkSummary(catalog.models.length, catalog.context);
          setChecks((c) => ({ ...c, [id]: { busy: false, text, ok: true, models: catalog.models, details: catalog.details } }));
          update(id, (m) => ({
            knownModels: catalog.models,
            ...(!m.model && catalog.models.length > 0 ? { model: firstModel(catalog.models) } : {}),
          }));
        },
        (e) => {
          if (!current()) return;
          setChecks((c) => ({ ...c, [id]: { busy: false, text: errorText(e), ok: false, models: [], details: [] } }));
        },
      );
    },
    [latest, update],
  );

  const forget = useCallback((id: string) => {
    counters.current.delete(id);
    setChecks(({ [id]: _gone, ...rest }) => rest);
  }, []);

  // Every machine with an address is checked when the set of addresses and tokens changes, then
  // again every 30 seconds while the page is open.
  const key = JSON.stringify(latest.current.map((m) => [m.id, m.endpoint.trim(), m.token]));
  usePoll(() => latest.current.filter((m) => m.endpoint.trim()).forEach((m) => check(m.id)), RECHECK_MS, {
    enabled: latest.current.some((m) => m.endpoint.trim()),
    key,
  });

  return { checks, check, forget };
}

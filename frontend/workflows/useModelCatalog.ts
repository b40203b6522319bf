// A machine's model catalog for views: fetched while a view is active, and an answer that comes
// back after the machine (or its token) changed is dropped.
import { useEffect, useState } from "react";
import { errorText } from "../platform/ipc";
import { useAppSelector } from "../ui/app-store";
import { listModels } from "./commands/models";
import { defaultMachine } from "./model/machines";

export interface CatalogState {
  models: string[];
  context: number | null;
  loading: boolean;
  error: string | null;
}

const IDLE: CatalogState = { models: [], context: null, loading: false, error: null };

export function useModelCatalog(active: boolean, endpoint: string | null | undefined, token: string | null | undefined): CatalogState {
  const address = (endpoint ?? "").trim();
  const key = token ?? "";
  const [state, setState] = useState<CatalogState & { for: string }>({ ...IDLE, for: "" });
  const wanted = active && address ? `${address}\n${key}` : "";
  useEffect(() => {
    if (!wanted) return;
    let current = true;
    setState({ ...IDLE, loading: true, for: wanted });
    listModels(address, key).then(
      (c) => current && setState({ models: c.models, context: c.context, loading: false, error: null, for: wanted }),
      (e) => current && setState({ ...IDLE, error: errorText(e) || "Couldn't reach it.", for: wanted }),
    );
    return () => {
      current = false;
    };
  }, [wanted, address, key]);
  if (!wanted || state.for !== wanted) return wanted ? { ...IDLE, loading: true } : IDLE;
  const { for: _for, ...catalog } = state;
  return catalog;
}

/** The catalog of the default AI machine. */
export function useDefaultMachineCatalog(active: boolean): CatalogState {
  const machine = useAppSelector((s) => defaultMachine(s.settings));
  return useModelCatalog(active, machine?.endpoint, machine?.token);
}

import { useAppActions, useAppSelector } from "../../ui/app-store";
import { useAttentionCounts } from "./attention";
import { appModes, badgeText } from "./modes";

export function ModeSwitch() {
  const view = useAppSelector((s) => s.view);
  const appMode = useAppSelector((s) => s.settings.appMode);
  const actions = useAppActions();
  const { byMode } = useAttentionCounts();
  const onStage = view === "workspace";
  const index = appModes.findIndex((m) => m.id === appMode);
  return (
    <div className="mode-switch" role="radiogroup" aria-label="App mode">
      {onStage && index >= 0 && <span className="mode-thumb" style={{ transform: `translateX(calc(var(--seg-w) * ${index}))` }} />}
      {appModes.map((mode, i) => {
        const count = byMode[mode.id];
        const checked = onStage && appMode === mode.id;
        return (
          <button
            key={mode.id}
            type="button"
            role="radio"
            aria-checked={checked}
            className="mode-seg"
            title={`${mode.hint}  (Ctrl+${i + 1})`}
            onClick={() => {
              if (appMode !== mode.id) actions.updateSettings({ appMode: mode.id });
              if (view !== "workspace") actions.setView("workspace");
            }}
          >
            {mode.label}
            {count > 0 && (
              <span className="mode-badge" aria-label={`${count} new`}>
                {badgeText(count)}
              </span>
            )}
          </button>
        );
      })}
    </div>
  );
}

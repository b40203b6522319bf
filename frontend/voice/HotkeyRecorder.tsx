// A button that records a key chord as an accelerator text. A chord that can't be a
// desktop-wide hotkey, or one the desktop refuses, is explained under the button and the
// previous hotkey stays.
import { useEffect, useRef, useState } from "react";
import { errorText } from "../platform/ipc";
import { classNames } from "../ui/Button";
import { acceleratorFromKeyEvent, hotkeyDisplayNames, hotkeyProblem } from "./model/hotkey";

export function HotkeyRecorder({
  value,
  onChange,
}: {
  value: string;
  /** Takes the new accelerator; a rejection is the refusal shown to the user. */
  onChange(accelerator: string): void | Promise<unknown>;
}) {
  const [recording, setRecording] = useState(false);
  // A hotkey stored before this rule existed is explained too: the desktop refuses it.
  const [refusal, setRefusal] = useState<string | null>(() => (value === "" ? null : hotkeyProblem(value)));
  const mounted = useRef(true);
  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);

  useEffect(() => {
    if (!recording) return;
    const onKeyDown = (e: KeyboardEvent) => {
      e.preventDefault();
      e.stopPropagation();
      if (e.key === "Escape") {
        setRecording(false);
        return;
      }
      const accelerator = acceleratorFromKeyEvent(e);
      if (accelerator === null) return;
      const problem = hotkeyProblem(accelerator);
      setRefusal(problem);
      if (problem) return;
      setRecording(false);
      Promise.resolve(onChange(accelerator)).catch((err: unknown) => mounted.current && setRefusal(errorText(err)));
    };
    window.addEventListener("keydown", onKeyDown, true);
    return () => window.removeEventListener("keydown", onKeyDown, true);
  }, [recording, onChange]);

  const caps = hotkeyDisplayNames(value);
  return (
    <>
      <button
        type="button"
        className={classNames("hotkey-recorder", recording && "is-recording")}
        title="Click, then press your shortcut"
        onClick={() => setRecording((r) => !r)}
        onBlur={() => setRecording(false)}
      >
        {recording ? (
          <>
            Press keys… <span className="agent-muted">Esc to cancel</span>
          </>
        ) : caps.length > 0 ? (
          caps.map((cap, i) => (
            <kbd key={i} className="hotkey-cap">
              {cap}
            </kbd>
          ))
        ) : (
          <span className="agent-muted">Click to set a shortcut</span>
        )}
      </button>
      {refusal && (
        <div className="hotkey-refusal" role="alert">
          {refusal}
        </div>
      )}
    </>
  );
}

// The Browser tab: a preview of the project's local dev server in a frame that has no way to the
// native bridge (the bridge refuses every frame but the top page).
import { useEffect, useState, type FormEvent, type KeyboardEvent } from "react";
import { openUrl } from "../../platform/opener";
import type { Project } from "../../state/types";
import { Button, IconButton } from "../../ui/Button";
import { Icon } from "../../ui/Icon";
import { useToast } from "../../ui/toasts";
import { useThreads } from "../../workflows/threads";
import { commonDevPorts, validatePreviewAddress } from "../model/previewAddress";

/** How long a preview may load before the dock suggests that no server is listening. */
const SLOW_PREVIEW_MS = 6_000;

export function DockBrowser({ project, active }: { project: Project; active: boolean }) {
  const {
    prefsFor,
    actions: { setPrefs },
  } = useThreads();
  const toast = useToast();
  const stored = validatePreviewAddress(prefsFor(project.id).browserUrl ?? "");
  const previewUrl = stored.ok ? stored.url : "";
  const [field, setField] = useState(previewUrl);
  const [message, setMessage] = useState<string | null>(null);
  const [reloads, setReloads] = useState(0);
  const [loaded, setLoaded] = useState(false);
  const [slow, setSlow] = useState(false);

  useEffect(() => {
    setField(previewUrl);
    setMessage(null);
  }, [previewUrl, project.id]);

  useEffect(() => {
    setLoaded(false);
    setSlow(false);
    if (!previewUrl) return;
    const timer = window.setTimeout(() => setSlow(true), SLOW_PREVIEW_MS);
    return () => window.clearTimeout(timer);
  }, [previewUrl, reloads, project.id]);

  const submit = (text: string) => {
    const result = validatePreviewAddress(text);
    if (!result.ok) {
      setMessage(result.reason);
      return;
    }
    setMessage(null);
    setField(result.url);
    if (result.url === previewUrl) setReloads((n) => n + 1);
    else setPrefs(project.id, { browserUrl: result.url });
  };
  const onSubmit = (event: FormEvent) => {
    event.preventDefault();
    submit(field);
  };
  const onKeyDown = (event: KeyboardEvent) => {
    if (event.key === "Escape" && field !== previewUrl) {
      event.preventDefault();
      event.stopPropagation();
      setField(previewUrl);
      setMessage(null);
    }
  };
  const open = () => {
    openUrl(previewUrl).catch((error: unknown) => toast.show(String(error), "error"));
  };

  return (
    <div className="dk-browser">
      <form className="dk-address" onSubmit={onSubmit}>
        <input
          className="dk-input"
          aria-label="Preview address"
          placeholder="localhost:3000"
          value={field}
          aria-invalid={message !== null}
          onChange={(event) => {
            setField(event.target.value);
            setMessage(null);
          }}
          onKeyDown={onKeyDown}
        />
        <IconButton icon="refresh" label="Reload preview" disabled={!previewUrl} onClick={() => setReloads((n) => n + 1)} />
        <IconButton icon="external" label="Open in system browser" disabled={!previewUrl} onClick={open} />
      </form>
      {message && (
        <p className="dk-error" role="alert">
          {message}
        </p>
      )}
      {previewUrl ? (
        <div className={active ? "dk-frame-wrap" : "dk-frame-wrap is-inert"}>
          <iframe
            key={`${project.id}|${previewUrl}|${reloads}`}
            className="dk-frame"
            src={previewUrl}
            title={`${project.name} preview`}
            sandbox="allow-scripts allow-same-origin allow-forms allow-popups allow-modals"
            referrerPolicy="no-referrer"
            onLoad={() => {
              setLoaded(true);
              setSlow(false);
            }}
          />
          {!loaded && <div className="dk-shimmer" aria-hidden="true" />}
          {slow && !loaded && !message && (
            <p className="dk-hint">
              Nothing answered at {previewUrl} — is the dev server running?{" "}
              <button type="button" className="dk-link" onClick={() => setReloads((n) => n + 1)}>
                Retry
              </button>
            </p>
          )}
        </div>
      ) : (
        <div className="dk-empty">
          <Icon name="monitor" size={28} />
          <h3>Preview your dev server</h3>
          <p>Start the project's dev server in a terminal, then enter its local address or pick a port.</p>
          <div className="dk-ports" role="group" aria-label="Common dev ports">
            {commonDevPorts.map((port) => (
              <Button key={port} size="sm" variant="ghost" onClick={() => submit(String(port))}>
                :{port}
              </Button>
            ))}
          </div>
        </div>
      )}
    </div>
  );
}

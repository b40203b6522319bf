// The "Connections" settings page: links the open project to its GitHub repository through the
// sidecar, which uses the user's own GitHub CLI login. Every failure lands on the page's status
// line; the page never retries by itself.
import { useActiveProject } from "../../ui/app-store";
import { Button } from "../../ui/Button";
import { EmptyState } from "../../ui/EmptyState";
import { SettingRow, SettingSwitch, SettingsGroup, SettingsPage } from "../../ui/settings-blocks";
import { accountText, connectedText, repositoryHelp } from "../model/githubLink";
import { SYNC_CADENCES } from "./connection-rules";
import { useGithubConnection } from "./useGithubConnection";
import "./connections.css";

type SwitchField = "importIssues" | "commentOnStart" | "commentOnShip" | "closeOnShip";

const SUBTITLE = "Link a project to the services its work already lives in — issues in, progress out.";

export function ConnectionsSettings() {
  const project = useActiveProject();
  const page = useGithubConnection(project);
  const { link, detectedSlug, repoInput, labelsInput, loading, busy, ready, locked, line } = page;

  if (project === null) {
    return (
      <SettingsPage title="Connections" subtitle={SUBTITLE}>
        <SettingsGroup title="GitHub">
          <EmptyState
            icon="nodes"
            title="Open a project first"
            body="Open the project you want to connect to GitHub, then come back to this page."
          />
        </SettingsGroup>
      </SettingsPage>
    );
  }
  const factory = project.type === "factory";

  const toggle = (field: SwitchField, label: string, extraDisabled = false) => (
    <SettingSwitch
      label={label}
      checked={!!link?.[field]}
      disabled={locked || extraDisabled}
      onChange={(value) => void page.save(field, { [field]: value })}
    />
  );

  const repoTrimmed = repoInput.trim();

  return (
    <SettingsPage title="Connections" subtitle={SUBTITLE}>
      <SettingsGroup title="GitHub">
        <SettingRow label="Account" help={accountText(loading, page.status)}>
          <span className={`connection-dot ${ready ? "on" : "off"}`} role="img" aria-label={ready ? "Connected" : "Not connected"} />
          <Button size="sm" icon="refresh" disabled={loading || locked} onClick={() => void page.load()}>
            Check again
          </Button>
        </SettingRow>
        <SettingRow label={`Repository for “${project.name}”`} help={repositoryHelp(detectedSlug)}>
          <input
            className="settings-input"
            placeholder="owner/repo"
            aria-label="GitHub repository"
            value={repoInput}
            disabled={locked}
            onChange={(e) => page.setRepoInput(e.target.value)}
          />
          {link ? (
            <Button size="sm" disabled={locked || repoTrimmed === link.slug} onClick={() => void page.save("slug", { slug: repoInput })}>
              Update
            </Button>
          ) : (
            <Button
              size="sm"
              variant="primary"
              disabled={locked || repoTrimmed === "" || !ready}
              onClick={() => void page.save("connect", { slug: repoInput })}
            >
              Connect
            </Button>
          )}
        </SettingRow>
        {link && (
          <SettingRow label="Connected" help={connectedText(link)}>
            <Button size="sm" icon="trash" disabled={locked} onClick={() => void page.disconnect()}>
              Disconnect
            </Button>
          </SettingRow>
        )}
        {line && (
          <p className={`connection-status${line.bad ? " bad" : ""}`} role="status">
            {line.mark} {line.text}
          </p>
        )}
      </SettingsGroup>
      {link && (
        <>
          <SettingsGroup
            title="Issues in"
            description={
              factory
                ? "Open issues arrive in this project's Inbox as specs, one per issue."
                : "Importing issues needs a Revu Didarev workspace for this repository; this project is not one."
            }
          >
            <SettingRow label="Import open issues as specs">
              {toggle("importIssues", "Import open issues as specs", !ready || !factory)}
            </SettingRow>
            <SettingRow label="Only these labels">
              <input
                className="settings-input"
                placeholder="halvex, bug"
                aria-label="Only these labels"
                value={labelsInput}
                disabled={locked}
                onChange={(e) => page.setLabelsInput(e.target.value)}
                onBlur={page.saveLabels}
              />
            </SettingRow>
            <SettingRow label="Check for new issues" help={`How often Halvex looks. Each sync imports at most ${link.importLimit} issues.`}>
              <select
                className="settings-input connection-cadence"
                aria-label="Check for new issues"
                value={link.syncMinutes}
                disabled={locked}
                onChange={(e) => void page.save("cadence", { syncMinutes: Number(e.target.value) })}
              >
                {SYNC_CADENCES.map(({ minutes, label }) => (
                  <option key={minutes} value={minutes}>
                    {label}
                  </option>
                ))}
              </select>
              <Button size="sm" disabled={locked || !ready || !link.importIssues} onClick={() => void page.syncNow()}>
                {busy === "sync" ? "Syncing…" : "Sync now"}
              </Button>
            </SettingRow>
          </SettingsGroup>
          <SettingsGroup title="Progress out">
            <SettingRow label="Comment when work starts">{toggle("commentOnStart", "Comment when work starts")}</SettingRow>
            <SettingRow label="Comment when it ships">{toggle("commentOnShip", "Comment when it ships")}</SettingRow>
            <SettingRow label="Close the issue when it ships">{toggle("closeOnShip", "Close the issue when it ships")}</SettingRow>
            <div className="connection-info-card">
              <strong>One issue, one spec</strong>
              <span>An imported issue is never imported twice, and reopening it on GitHub does not file it again.</span>
            </div>
          </SettingsGroup>
        </>
      )}
    </SettingsPage>
  );
}

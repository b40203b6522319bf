// Runs the opt-in crew sync for as long as the main shell is mounted: a first cycle 15 seconds
// after mounting, then every 30 seconds, and whenever the window becomes visible again. The cycle
// reads the switch itself, so it also clears the cloud's copy after the user opts out.
import { CREW_SYNC_FIRST_MS, CREW_SYNC_INTERVAL_MS, syncCrewsToCloud, type CrewProject } from "../../services/crew-sync";
import { usePoll } from "../../ui/usePoll";

export function useCrewCloudSync(projects: readonly CrewProject[]): void {
  // Each cycle reads the latest list.
  usePoll(() => void syncCrewsToCloud(projects), CREW_SYNC_INTERVAL_MS, { firstAfter: CREW_SYNC_FIRST_MS, whenShown: true });
}

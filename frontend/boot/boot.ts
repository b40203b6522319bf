// The page's first script, a classic one in its head (built on its own, see vite.config.ts): it
// runs before the body is parsed, so the frame index.html draws is never painted in the wrong
// colours or in the snip window.
import { readStorage } from "../platform/local-storage";
import { currentWindowLabel } from "../platform/window-label";
import { STATE_KEY } from "../state/storageKeys";
import { prepareEarlyFrame } from "./early-frame";

prepareEarlyFrame(document.documentElement, currentWindowLabel(), readStorage(STATE_KEY));

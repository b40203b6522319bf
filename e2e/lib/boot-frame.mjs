// What a window shows of the frame index.html draws before the page's modules load.

/**
 * Runs in the page (pass it to `s.run`): how the page styles a frame element now, whether the page
 * marked itself as the one that shows the frame, how many frames are left in the document, and how
 * many shells replaced them.
 */
export function bootFrameState() {
  const probe = document.createElement("div");
  probe.className = "boot-frame";
  document.body.append(probe);
  const display = getComputedStyle(probe).display;
  probe.remove();
  return {
    display,
    framed: document.documentElement.hasAttribute("data-boot-frame"),
    left: document.querySelectorAll(".boot-frame").length,
    shells: document.querySelectorAll("#root > .app-shell").length,
  };
}

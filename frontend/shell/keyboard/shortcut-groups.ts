export interface ShortcutItem {
  keys: string[];
  desc: string;
}

export interface ShortcutGroup {
  title: string;
  items: ShortcutItem[];
}

/** The main shortcuts as the cheat sheet and the settings list them. */
export const shortcutGroups: readonly ShortcutGroup[] = [
  {
    title: "Navigation",
    items: [
      { keys: ["Ctrl", "K"], desc: "Search and commands" },
      { keys: ["Ctrl", "1–3"], desc: "Code · Workflows · Factory" },
      { keys: ["Ctrl", "]"], desc: "Next terminal" },
      { keys: ["Ctrl", "["], desc: "Previous terminal" },
      { keys: ["Ctrl", "Shift", "]"], desc: "Next project" },
      { keys: ["Ctrl", "Shift", "["], desc: "Previous project" },
    ],
  },
  {
    title: "Terminal",
    items: [
      { keys: ["Ctrl", "C"], desc: "Copy selection (else interrupt)" },
      { keys: ["Ctrl", "Shift", "C"], desc: "Copy selection" },
      { keys: ["Ctrl", "V"], desc: "Paste" },
      { keys: ["Right-click"], desc: "Copy selection / paste" },
    ],
  },
  {
    title: "General",
    items: [
      { keys: ["Ctrl", "H"], desc: "Toggle this cheat sheet" },
      { keys: ["Esc"], desc: "Close dialogs" },
    ],
  },
];

// The floors of the front end, checked on every import. Do not relax this table to make an
// import pass: move the code to the floor it belongs on instead.
//
//   platform   platform/                  the page library over the native bridge
//   model      <area>/model/              pure domain rules of an area: no native side, no storage
//   state      state/                     the store: types, actions, reducers, persistence
//   ui         ui/                        the UI kit, toasts, notifications, slots, store hooks
//   commands   <area>/commands(.ts|/), services/   one wrapper per native or sidecar command
//   engine     workflows/engine/          the Workflows engine: runs, folding, staging, outside React
//   root       main.tsx, shell/App.tsx, shell/register-views.ts, shell/root/   the composition root
//   boot       boot/                      the page's first script, run before the body is parsed
//   view       everything else inside an area
//
// platform, model, state and ui form the ground floor: none of it imports a view.
import path from "node:path";

export const AREAS = ["state", "ui", "shell", "terminals", "projects", "workflows", "voice", "voice-app", "services", "snip"];

/** Who may import whom, by floor. `view` may also import anything of its own area. */
const ALLOWED = {
  platform: ["platform"],
  model: ["model", "state"],
  state: ["platform", "model", "state"],
  ui: ["platform", "model", "state", "ui", "commands"],
  commands: ["platform", "model", "state", "commands"],
  engine: ["platform", "model", "state", "commands", "engine"],
  view: ["platform", "model", "state", "ui", "commands"],
  root: ["platform", "model", "state", "ui", "commands", "engine", "view", "root"],
  // It runs before anything is painted: the ground floor only, and never the UI libraries.
  boot: ["platform", "model", "state", "ui"],
};

/** Floors that stay free of React and the terminal widget, so they run and test anywhere. */
const NO_UI_LIBRARIES = new Set(["platform", "model", "state", "commands", "engine", "boot"]);
const UI_LIBRARIES = /^(react|react-dom|@xterm\/.*)(\/.*)?$/;

/**
 * Live state of the workflows area that the shell's chrome reads (threads and goals). They are
 * React providers, so they cannot sit in a model folder; they hold no view.
 */
const SHARED_PROVIDERS = new Set(["workflows/threads", "workflows/loops"]);

function isTestFile(rel) {
  return /\.test\.[tj]sx?$/.test(rel) || rel.startsWith("test/") || rel.includes("/test/") || rel === "platform/fake-bridge.ts";
}

/** The floor and area of a path relative to the front end's root, without its extension. */
export function floorOf(rel) {
  const bare = rel.replace(/\.(tsx?|mjs|js|css)$/, "").replace(/\/index$/, "");
  const [area, second] = bare.split("/");
  if (area === "platform") return { floor: "platform", area };
  if (area === "boot") return { floor: "boot", area };
  if (bare === "main" || bare === "shell/App" || bare === "shell/register-views" || bare.startsWith("shell/root/"))
    return { floor: "root", area: "shell" };
  if (!AREAS.includes(area)) return null;
  if (area === "state") return { floor: "state", area };
  if (area === "ui") return { floor: "ui", area };
  if (second === "model") return { floor: "model", area };
  if (area === "workflows" && second === "engine") return { floor: "engine", area };
  if (area === "services" || second === "commands") return { floor: "commands", area };
  return { floor: "view", area, module: bare };
}

function describe(target) {
  return target.floor === "view" ? `a view of ${target.area} (${target.module})` : `${target.area}'s ${target.floor} floor`;
}

const BRIDGE = "__HALVEX_IPC__";

export const layers = {
  meta: {
    type: "problem",
    docs: { description: "Keeps every import on or below its own floor of the front end." },
    schema: [],
  },
  create(context) {
    const root = path.resolve(context.cwd);
    const rel = path.relative(root, context.filename).split(path.sep).join("/");
    if (rel.startsWith("..") || isTestFile(rel)) return {};
    const from = floorOf(rel);
    if (!from) return {};

    function check(node, source) {
      if (typeof source !== "string") return;
      if (!source.startsWith(".")) {
        if (NO_UI_LIBRARIES.has(from.floor) && UI_LIBRARIES.test(source))
          context.report({ node, message: `${from.area}'s ${from.floor} floor must not import ${source}: it stays free of the UI.` });
        return;
      }
      const targetRel = path
        .relative(root, path.resolve(path.dirname(context.filename), source))
        .split(path.sep)
        .join("/");
      const target = floorOf(targetRel);
      if (!target || (target.floor === "root" && from.floor === "root")) return;
      // A view may use its own area, except the composition root that assembles the views.
      if (from.floor === "view" && target.area === from.area && target.floor !== "root") return;
      // The engine is the workflows area's own: its views drive it, nothing else does.
      if (target.floor === "engine" && from.floor !== "view" && from.floor !== "engine" && from.floor !== "root") {
        context.report({ node, message: `${rel} must not import ${describe(target)}: only the workflows views drive the engine.` });
        return;
      }
      if (from.floor === "view" && target.floor === "view" && SHARED_PROVIDERS.has(target.module)) return;
      if (ALLOWED[from.floor].includes(target.floor)) return;
      let how = "the ground floor imports no view, and each floor only those below it";
      if (from.floor === "view" && target.floor === "root") how = "the composition root assembles the views, no view reaches back into it";
      else if (from.floor === "view") how = "go through its model, state/, ui/, a commands module or a slot";
      else if (from.floor === "model" && target.floor === "platform")
        how = "a model holds pure rules; what reads storage or calls the native side belongs on state/ or a commands module";
      context.report({ node, message: `${rel} must not import ${describe(target)}: ${how}.` });
    }

    return {
      ImportDeclaration: (node) => check(node, node.source.value),
      ExportNamedDeclaration: (node) => node.source && check(node, node.source.value),
      ExportAllDeclaration: (node) => check(node, node.source.value),
      ImportExpression: (node) => node.source.type === "Literal" && check(node, node.source.value),
    };
  },
};

/** Only the IPC module names the page bridge; everything else goes through `invoke` and `listen`. */
export const bridgeName = {
  meta: { type: "problem", docs: { description: `Only platform/ipc.ts names ${BRIDGE}.` }, schema: [] },
  create(context) {
    const rel = path.relative(path.resolve(context.cwd), context.filename).split(path.sep).join("/");
    if (rel === "platform/ipc.ts" || isTestFile(rel)) return {};
    const report = (node) =>
      context.report({ node, message: `Only platform/ipc.ts names ${BRIDGE}; use invoke and listen from platform/ipc.` });
    return {
      Identifier: (node) => node.name === BRIDGE && report(node),
      Literal: (node) => typeof node.value === "string" && node.value.includes(BRIDGE) && report(node),
      TemplateElement: (node) => node.value.raw.includes(BRIDGE) && report(node),
    };
  },
};

export default { rules: { layers, "bridge-name": bridgeName } };

import { fileURLToPath } from "node:url";
import { build, type Plugin } from "vite";
import { defineConfig } from "vitest/config";
import react from "@vitejs/plugin-react";

// The CMake build puts its output into the build tree; a build by hand uses frontend/dist.
const outDir = process.env.HALVEX_FRONTEND_OUT_DIR || "dist";

// The modules the snip window shares with the main window, and the page's own start: they stay out
// of the shell's chunk, so the snip window never loads the application's code.
const outsideShellChunk =
  /\/frontend\/(?:node_modules|snip|platform)\/|\/frontend\/main\.tsx$|\/frontend\/ui\/(?:themes|apply-theme|ResizeHandles|clipboard|shell-quote)\.|\/frontend\/state\/storageKeys\.|\.css$/;

const BOOT_ENTRY = fileURLToPath(new URL("./boot/boot.ts", import.meta.url));
const BOOT_FILE = "assets/boot.js";

/**
 * The page's first script, boot/boot.ts, as a classic script in the head: it must run before the
 * body is parsed (a module script runs after), and the policy admits no inline script. Built on
 * its own as one self-contained file, so it shares no chunk with the modules.
 */
function bootScript(): Plugin {
  let dev = false;
  return {
    name: "halvex-boot-script",
    configResolved(config) {
      dev = config.command === "serve";
    },
    async generateBundle() {
      const result = await build({
        configFile: false,
        logLevel: "warn",
        build: {
          write: false,
          target: "es2022",
          minify: true,
          lib: { entry: BOOT_ENTRY, formats: ["iife"], name: "halvexBoot", fileName: () => BOOT_FILE },
        },
      });
      const outputs = (Array.isArray(result) ? result : [result]) as { output: { type: string; code?: string }[] }[];
      const chunk = outputs.flatMap((r) => r.output).find((o) => o.type === "chunk");
      if (!chunk?.code) throw new Error("the boot script did not build");
      this.emitFile({ type: "asset", fileName: BOOT_FILE, source: chunk.code });
    },
    transformIndexHtml() {
      // The development server serves modules only; there the frame may show in default colours.
      const attrs = dev ? { type: "module", src: "/boot/boot.ts" } : { src: `/${BOOT_FILE}` };
      return [{ tag: "script", attrs, injectTo: "head" }];
    },
  };
}

// The page policy admits no data: fonts and no inline scripts, so nothing may be inlined.
export default defineConfig({
  plugins: [react(), bootScript()],
  base: "/",
  build: {
    outDir,
    emptyOutDir: true,
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
    target: "es2022",
    rolldownOptions: {
      output: {
        // The application's modules that more than one of its chunks use go into one shell chunk
        // rather than dozens of small ones: each chunk is a request of its own at start-up.
        codeSplitting: {
          includeDependenciesRecursively: false,
          groups: [{ name: "shell", test: (id: string) => id.includes("/frontend/") && !outsideShellChunk.test(id), minShareCount: 2 }],
        },
      },
    },
  },
  server: { port: 1420, strictPort: true },
  test: {
    environment: "jsdom",
    globals: true,
    setupFiles: ["./test/setup.ts"],
    include: ["**/*.test.{ts,tsx}"],
    exclude: ["node_modules/**", "dist/**"],
    // A small CI machine runs jsdom several times slower than a workstation: a test fails on what
    // it checks, not on the default five seconds.
    testTimeout: 30_000,
    hookTimeout: 30_000,
  },
});

import { defineConfig } from "vitest/config";
import react from "@vitejs/plugin-react";

// The CMake build puts its output into the build tree; a build by hand uses frontend/dist.
const outDir = process.env.HALVEX_FRONTEND_OUT_DIR || "dist";

// The page policy admits no data: fonts and no inline scripts, so nothing may be inlined.
export default defineConfig({
  plugins: [react()],
  base: "/",
  build: {
    outDir,
    emptyOutDir: true,
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
    target: "es2022",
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

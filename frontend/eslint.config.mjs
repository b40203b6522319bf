import js from "@eslint/js";
import reactHooks from "eslint-plugin-react-hooks";
import tseslint from "typescript-eslint";
import halvex, { AREAS } from "./lint/layers.mjs";

export default tseslint.config(
  { ignores: ["dist/**", "node_modules/**"] },
  {
    files: ["**/*.{ts,tsx,mjs}"],
    extends: [js.configs.recommended, ...tseslint.configs.recommended],
    languageOptions: { ecmaVersion: 2022, sourceType: "module" },
    rules: {
      // A leading underscore names a value kept on purpose (a dropped field, a fixed signature).
      "@typescript-eslint/no-unused-vars": [
        "error",
        { argsIgnorePattern: "^_", varsIgnorePattern: "^_", destructuredArrayIgnorePattern: "^_" },
      ],
      // Terminal text is full of control characters; patterns that match them are the point.
      "no-control-regex": "off",
    },
  },
  {
    // The application's own code: its floors and its one door to the native side. The list comes
    // from the floor table, so a new area is checked the day it is added there.
    files: ["main.tsx", ...["platform", ...AREAS].map((area) => `${area}/**/*.{ts,tsx}`)],
    plugins: { halvex, "react-hooks": reactHooks },
    rules: {
      "halvex/layers": "error",
      "halvex/bridge-name": "error",
      // Hooks run in the same order on every render, and an effect or memo names everything it
      // reads: a missing dependency is a stale value at run time.
      "react-hooks/rules-of-hooks": "error",
      "react-hooks/exhaustive-deps": "error",
    },
  },
);

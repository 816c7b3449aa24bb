// The linter's rules for the site's script (html/site/korvex.js): the recommended ones, and a
// few more that keep it as plain as the rest of it. It runs in a browser, as a classic script
// (its own "use strict" and closure), so it may use the browser's globals and no others.
import js from "@eslint/js";
import globals from "globals";

export default [
  js.configs.recommended,
  {
    files: ["**/*.js"],
    languageOptions: {
      ecmaVersion: 2022,
      sourceType: "script",
      globals: globals.browser,
    },
    linterOptions: { reportUnusedDisableDirectives: "error" },
    rules: {
      eqeqeq: "error",
      strict: ["error", "global"],
      "no-var": "error",
      "prefer-const": "error",
      "no-shadow": "error",
      "no-implicit-globals": "error",
      "no-use-before-define": ["error", { functions: false, variables: false }],
      "no-unused-vars": ["error", { args: "all", caughtErrors: "all" }],
    },
  },
];

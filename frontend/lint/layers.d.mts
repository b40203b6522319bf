import type { Rule } from "eslint";

export declare const layers: Rule.RuleModule;
export declare const bridgeName: Rule.RuleModule;
export declare function floorOf(rel: string): { floor: string; area: string; module?: string } | null;
declare const plugin: { rules: Record<string, Rule.RuleModule> };
export default plugin;

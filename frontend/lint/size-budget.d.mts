export declare const MAX_HEADROOM: number;
export declare function budgetProblems(budget: Record<string, unknown>): string[];

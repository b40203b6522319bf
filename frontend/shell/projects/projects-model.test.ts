import { afterEach, describe, expect, it, vi } from "vitest";
import { PROJECTS_EXPANDED_KEY } from "../../state";
import { isExpanded, readExpanded, withoutProject, writeExpanded } from "./expanded";
import { samePath } from "../../projects/model/paths";
import { avatarHue, avatarLetter } from "./WorkflowRows";
import { attentionLabel, attentionTitle } from "./signals";
import {
  onWorkflowFocusRequest,
  requestEditWorkflow,
  requestNewWorkflow,
  resetWorkflowFocusForTests,
  takeWorkflowFocusRequest,
} from "../../ui/workflowFocus";

describe("samePath", () => {
  it.each([
    ["/home/u/proj", "/home/u/proj", true],
    ["/home/u/proj/", "/home/u/proj", true],
    ["/home/u/proj///", "/home/u/proj", true],
    ["\\home\\u\\proj", "/home/u/proj", true],
    ["/home/u/proj\\", "/home/u/proj", true],
    // Case is kept: these are two folders on a Linux file system.
    ["/home/u/Proj", "/home/u/proj", false],
    ["/HOME/U/PROJ", "/home/u/proj", false],
    ["/home/u/proj", "/home/u/project", false],
    ["/home/u/proj", "/home/u", false],
    ["", "/", true],
  ])("%j and %j → %s", (a, b, same) => {
    expect(samePath(a, b)).toBe(same);
    expect(samePath(b, a)).toBe(same);
  });
});

describe("the workflow focus slot", () => {
  afterEach(() => resetWorkflowFocusForTests());

  it("hands a new-workflow request to its own project once", () => {
    requestNewWorkflow("ws_a");
    expect(takeWorkflowFocusRequest("ws_a")).toEqual({});
    expect(takeWorkflowFocusRequest("ws_a")).toBeNull();
  });

  it("hands an edit request over with its workflow", () => {
    requestEditWorkflow("ws_a", "agent_1");
    expect(takeWorkflowFocusRequest("ws_a")).toEqual({ agentId: "agent_1" });
  });

  it("keeps a request for another project in the slot", () => {
    requestEditWorkflow("ws_b", "agent_2");
    expect(takeWorkflowFocusRequest("ws_a")).toBeNull();
    expect(takeWorkflowFocusRequest("ws_b")).toEqual({ agentId: "agent_2" });
  });

  it("a newer request replaces an older one", () => {
    requestEditWorkflow("ws_a", "agent_1");
    requestNewWorkflow("ws_b");
    expect(takeWorkflowFocusRequest("ws_a")).toBeNull();
    expect(takeWorkflowFocusRequest("ws_b")).toEqual({});
  });

  it("calls every listener after each request until it is removed", () => {
    const first = vi.fn();
    const second = vi.fn(() => takeWorkflowFocusRequest("ws_a"));
    const stop = onWorkflowFocusRequest(first);
    onWorkflowFocusRequest(second);
    requestNewWorkflow("ws_a");
    expect(first).toHaveBeenCalledTimes(1);
    expect(second).toHaveReturnedWith({});
    stop();
    requestEditWorkflow("ws_a", "agent_1");
    expect(first).toHaveBeenCalledTimes(1);
    expect(second).toHaveBeenCalledTimes(2);
  });
});

describe("the expanded projects map", () => {
  it.each([
    [null, {}],
    ["", {}],
    ["not json", {}],
    ["[true]", {}],
    ["42", {}],
    ['{"ws_a":true,"ws_b":false,"ws_c":"yes","ws_d":1}', { ws_a: true, ws_b: false }],
  ])("stored %j reads as %j", (stored, map) => {
    if (stored !== null) localStorage.setItem(PROJECTS_EXPANDED_KEY, stored);
    expect(readExpanded()).toEqual(map);
  });

  it.each([
    ["{half", "{half"],
    ["[true]", null],
    ['{"ws_a":true}', null],
  ])("stored %j leaves %j under the .corrupt key", (stored, kept) => {
    localStorage.setItem(PROJECTS_EXPANDED_KEY, stored);
    readExpanded();
    expect(localStorage.getItem(`${PROJECTS_EXPANDED_KEY}.corrupt`)).toBe(kept);
    expect(localStorage.getItem(PROJECTS_EXPANDED_KEY)).toBe(stored);
  });

  it("writes the map as JSON and ignores a failing write", () => {
    writeExpanded({ ws_a: false });
    expect(JSON.parse(localStorage.getItem(PROJECTS_EXPANDED_KEY)!)).toEqual({ ws_a: false });
    const setItem = vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
      throw new Error("QuotaExceededError");
    });
    expect(() => writeExpanded({ ws_a: true })).not.toThrow();
    setItem.mockRestore();
  });

  it.each([
    [{}, "ws_a", "ws_a", true],
    [{}, "ws_a", "ws_b", false],
    [{}, "ws_a", null, false],
    [{ ws_a: false }, "ws_a", "ws_a", false],
    [{ ws_a: true }, "ws_a", "ws_b", true],
  ])("map %j: %s with %s active expanded → %s", (map, id, active, open) => {
    expect(isExpanded(map, id, active)).toBe(open);
  });

  it("drops a removed project's entry and leaves a map without one as it is", () => {
    const map = { ws_a: true, ws_b: false };
    expect(withoutProject(map, "ws_a")).toEqual({ ws_b: false });
    expect(withoutProject(map, "ws_c")).toBe(map);
  });
});

describe("attention texts", () => {
  it.each([
    [1, "1 mission needs you", "1 mission waiting on you"],
    [2, "2 missions need you", "2 missions waiting on you"],
    [12, "12 missions need you", "12 missions waiting on you"],
  ])("%i → %s / %s", (n, label, title) => {
    expect(attentionLabel(n)).toBe(label);
    expect(attentionTitle(n)).toBe(title);
  });
});

describe("workflow avatars", () => {
  it.each([
    [200, 200],
    [725.6, 6],
    [-30, 330],
    [359.6, 0],
    [Number.NaN, 0],
    ["120", 0],
    [undefined, 0],
  ])("hue %j draws at %i", (hue, drawn) => {
    expect(avatarHue(hue)).toBe(drawn);
  });

  it.each([
    ["release notes", "R"],
    ["  ünter", "Ü"],
    ["", "A"],
    ["   ", "A"],
  ])("%j shows %j", (name, letter) => {
    expect(avatarLetter(name)).toBe(letter);
  });
});

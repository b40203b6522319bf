import { afterEach, describe, expect, it, vi } from "vitest";
import { INTAKE_KEY_PREFIX } from "../state";
import { clearProjectIntake, intakeEntry, onIntakeChange, resetIntakeForTests } from "./intake";

afterEach(() => resetIntakeForTests());

describe("per-project intake entries", () => {
  it("reads an entry once into memory; unreadable text reads as none", () => {
    localStorage.setItem(INTAKE_KEY_PREFIX + "ws_a", '{"cards":[1]}');
    localStorage.setItem(INTAKE_KEY_PREFIX + "ws_b", "{not json");
    expect(intakeEntry("ws_a")).toEqual({ cards: [1] });
    localStorage.setItem(INTAKE_KEY_PREFIX + "ws_a", '{"cards":[]}');
    expect(intakeEntry("ws_a")).toEqual({ cards: [1] });
    expect(intakeEntry("ws_b")).toBeNull();
    expect(intakeEntry("ws_c")).toBeNull();
  });

  it("forgetting a project deletes its key and its copy and tells the listeners, leaving other projects alone", () => {
    localStorage.setItem(INTAKE_KEY_PREFIX + "ws_a", '{"cards":[1]}');
    localStorage.setItem(INTAKE_KEY_PREFIX + "ws_b", '{"cards":[2]}');
    expect(intakeEntry("ws_a")).toEqual({ cards: [1] });
    const heard = vi.fn();
    const stop = onIntakeChange(heard);
    clearProjectIntake("ws_a");
    expect(localStorage.getItem(INTAKE_KEY_PREFIX + "ws_a")).toBeNull();
    expect(intakeEntry("ws_a")).toBeNull();
    expect(intakeEntry("ws_b")).toEqual({ cards: [2] });
    expect(heard).toHaveBeenCalledWith("ws_a");
    stop();
    clearProjectIntake("ws_b");
    expect(heard).toHaveBeenCalledTimes(1);
  });
});

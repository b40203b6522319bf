#!/usr/bin/env python3
"""Reads every #include of the native code against the layer table below and fails on the first
include that crosses a layer the wrong way. Run by ctest (see tests/CMakeLists.txt).

    python3 scripts/check_includes.py [source-root]      check the tree
    python3 scripts/check_includes.py --self-test        prove each rule catches its fault
"""
import os
import re
import sys
import tempfile

# ---------------------------------------------------------------------------------------------
# The layer table. DO NOT RELAX: a rule that gets in the way means the code is in the wrong room.
# ---------------------------------------------------------------------------------------------

# Module -> (modules it may use besides framework/core, its public headers or None for "all").
# A module folder that has no row may use framework/core only, and all its headers are public.
MODULES = {
    "cli": ((), None),
    "terminal": (("cli",), ("terminal_manager.h",)),
    "project": ((), ("brain_scan.h", "check_runner.h", "file_access.h", "names.h", "path_rule.h", "safe_open.h")),
    "git": ((), ("git.h",)),
    # Headless runs start the `claude` CLI, or run the built-in agent while holding its AI machine.
    "thread": (("cli", "local_agent", "local_inference"), ("thread_runs.h", "thread_run.h", "run_args.h")),
    # The proxy forwards to the AI machine over the model client's HTTP exchange.
    "model_proxy": (("local_inference",), ("reservation.h", "serve.h")),
    "halvexos": ((), ("sidecar.h",)),
    # The voice agent's top files (settings, state, the model downloads) use no other module; its
    # rooms have rows of their own below.
    "agent": ((), None),
    "voice": ((), ("channel.h", "install.h", "launch.h")),
    "updater": ((), ("updater.h",)),
    "snip": ((), ("snip_files.h",)),
    # The relay's health check and registration go over the model client's HTTP exchange.
    "relay": (("local_inference",), ("relay.h", "mcp_clients.h", "bridge_file.h")),
    # The built-in coding agent's tools work on project files and read git; its loop talks to the
    # AI machine through the model client.
    "local_agent": (("project", "git", "local_inference"), None),
}
# Rooms: sub-folders of a module with rows of their own, (what the room may use besides its module's
# top files and framework/core, its public headers). A module's top files are the floor its rooms
# stand on and use none of them; a room uses another room only through its public headers, and
# outside modules only as its row says; everything outside the module sees only a room's public
# headers.
ROOMS = {
    # The voice agent: the audio layer, speech output over it, listening over it, and the chat,
    # which speaks its replies and answers through the `claude` CLI.
    "agent/audio": ((), ("audio.h", "playback.h")),
    "agent/speech": (("agent/audio",), ("speech.h", "speech_output.h", "kokoro.h", "voice_engine.h")),
    "agent/listening": (("agent/audio",), ("capture.h", "engine.h", "listening.h", "transcribe.h", "voice_services.h")),
    "agent/chat": (("agent/speech", "cli"), ("director.h", "reply.h")),
}
# The app layer: commands and start-up chores (GTK-free) ...
APP_LAYER = "lib"
# ... except these files, the shell over the window layer, which may use framework/gtk's public
# headers.
APP_SHELL_FILES = ("app_config.h", "app_config.cpp", "run_app.h", "run_app.cpp", "window_events.h",
                   "window_events.cpp", "shell_handle.h")
# framework/gtk's public headers; everything else in it is internal.
GTK_PUBLIC = ("framework/gtk/app.h", "framework/gtk/plugins.h")
# System headers of GTK, WebKit, libsoup and X11: only framework/gtk includes them.
TOOLKIT_HEADER = re.compile(r"^(gtk|gdk|gdk-pixbuf|webkit2|jsc|libsoup|X11)/")
# ... and the benchmarks' bare web view, the floor the application's page is measured against,
# which is a WebKitGTK program and nothing else.
TOOLKIT_PROGRAMS = ("bench/bare_webview.cpp",)

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')


def top(include):
    """'terminal/pty.h' -> 'terminal'; 'framework/core/x.h' -> 'framework/core';
    'agent/chat/reply.h' -> 'agent/chat' (a room)."""
    parts = include.split("/")
    if parts[0] == "framework" and len(parts) > 2:
        return "framework/" + parts[1]
    if len(parts) > 2 and "/".join(parts[:2]) in ROOMS:
        return "/".join(parts[:2])
    return parts[0] if len(parts) > 1 else ""


def module_of(layer):
    """'agent/chat' -> 'agent'; any other layer is its own module."""
    return layer.split("/")[0] if layer in ROOMS else layer


def row(layer):
    """(what the layer may use, its public headers or None for all)."""
    return ROOMS[layer] if layer in ROOMS else MODULES.get(layer, ((), None))


def private_to(layer, include):
    """The rule's sentence when `include` is not one of the layer's public headers."""
    public = row(layer)[1]
    if public is not None and include[len(layer) + 1:] not in public:
        return f"{include} is private to {layer}"
    return None


def check_quoted(where, folder, name, include):
    """Returns the broken rule's sentence, or None. `folder` is the includer's layer."""
    target = top(include)
    if not target:
        return None  # a header beside the includer (tests' own helpers)
    if where == "tests":
        if target == "framework/gtk" and include not in GTK_PUBLIC:
            return "tests never include framework internals"
        return None
    if where == "bench":
        return None
    if folder == "framework/core":
        return None if target == "framework/core" else "framework/core includes nothing but itself"
    if folder == "framework/gtk":
        return None if target.startswith("framework/") else "the framework includes no module"
    if folder == "":  # src/main.cpp
        return None if include == "lib/run_app.h" else "main.cpp starts the app and includes nothing else"
    if target == "framework/gtk":
        if folder == APP_LAYER and name in APP_SHELL_FILES and include in GTK_PUBLIC:
            return None
        return "only the app layer's shell files use the window layer, and only its public headers"
    if target == "framework/core":
        return None
    if folder == APP_LAYER:
        if target == APP_LAYER:
            return None
        return private_to(target, include)
    # a module, or a room of one
    if target == APP_LAYER:
        return "no core includes the app layer"
    if target == folder:
        return None
    if module_of(target) == module_of(folder):
        if target not in ROOMS:
            return None  # a room stands on its module's top files
        if folder not in ROOMS:
            return f"{folder}'s top files use none of its rooms ({target})"
        if target not in row(folder)[0]:
            return f"{folder} may not use {target} (add it to {folder}'s row only if the design says so)"
        return private_to(target, include)
    uses = row(folder)[0]
    if module_of(target) not in uses and target not in uses:
        return f"{folder} may not use {module_of(target)} (add it to {folder}'s row only if the design says so)"
    return private_to(target, include)


def resolve(root, rel, kind, include):
    """The include as a path under src/ ('terminal/pty.h'), or None when it names none of ours.

    The compiler looks for "x.h" beside the includer first and then along the include path (src/),
    and finds <x.h> along the include path too: `<lib/dispatcher.h>` and `"../terminal/pty.h"`
    reach our headers as surely as `"lib/dispatcher.h"` does, so each is judged by where it lands."""
    src = os.path.join(root, "src")
    parts = include.split("/")
    if kind == '"' and rel.startswith("src/"):
        beside = os.path.normpath(os.path.join(root, os.path.dirname(rel), include))
        if ".." in parts or os.path.exists(beside):
            landed = os.path.relpath(beside, src).replace(os.sep, "/")
            return None if landed.startswith("../") else landed
        return include
    if kind == '"':
        # tests/ and bench/: a relative include reaches their own helpers, never src/.
        return None if ".." in parts else include
    if len(parts) > 1 and os.path.isdir(os.path.join(src, parts[0])):
        return os.path.normpath(include).replace(os.sep, "/")
    return None


def check_file(root, path):
    rel = os.path.relpath(path, root).replace(os.sep, "/")
    parts = rel.split("/")
    where = parts[0]
    if where == "src":
        inner = parts[1:]
        if inner[0] == "framework" and len(inner) > 2:
            folder = "framework/" + inner[1]
        elif len(inner) > 2 and "/".join(inner[:2]) in ROOMS:
            folder = "/".join(inner[:2])
        else:
            folder = inner[0] if len(inner) > 1 else ""
    else:
        folder = ""
    faults = []
    with open(path, encoding="utf-8", errors="replace") as f:
        for number, line in enumerate(f, 1):
            m = INCLUDE.match(line)
            if not m:
                continue
            kind, include = m.groups()
            shown = f"<{include}>" if kind == "<" else f'"{include}"'
            ours = resolve(root, rel, kind, include)
            if ours is None and kind == "<":
                toolkit_ok = (where == "src" and folder == "framework/gtk") or rel in TOOLKIT_PROGRAMS
                if TOOLKIT_HEADER.match(include) and not toolkit_ok:
                    faults.append((rel, number, shown, "GTK, WebKit, libsoup and X11 only in framework/gtk"))
                continue
            if ours is None:
                continue
            # A header beside the includer belongs to its own folder.
            if where == "src" and os.path.dirname(ours) == os.path.dirname(rel[len("src/"):]):
                continue
            rule = check_quoted(where, folder, parts[-1], ours)
            if rule:
                faults.append((rel, number, shown, rule))
    return faults


def check_tree(root):
    faults = []
    for area in ("src", "tests", "bench"):
        for base, dirs, files in os.walk(os.path.join(root, area)):
            dirs[:] = [d for d in dirs if d not in ("node_modules", "data")]
            for name in sorted(files):
                if name.endswith((".h", ".hpp", ".cpp", ".cc")):
                    faults.extend(check_file(root, os.path.join(base, name)))
    return faults


MAP_ROW = re.compile(r"^\|\s*`([^`]+)/`\s*\|.*\|([^|]*)\|\s*$")


def check_code_map(root):
    """src/CODE-MAP.md tells a reader what each module may use: it must say what the table holds."""
    path = os.path.join(root, "src", "CODE-MAP.md")
    if not os.path.exists(path):
        return []
    faults = []
    rows = {}
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            m = MAP_ROW.match(line)
            if m:
                rows[m.group(1)] = (number, set(re.findall(r"`([a-z_/]+)`", m.group(2))))
    src = os.path.join(root, "src")
    modules = sorted(d for d in os.listdir(src) if os.path.isdir(os.path.join(src, d)) and d not in ("framework", APP_LAYER))
    for module in modules:
        if module not in rows:
            faults.append(("src/CODE-MAP.md", 0, module, f"{module}/ has no row in the code map"))
            continue
        number, said = rows[module]
        said = {name.rstrip("/") for name in said} - {"framework/core"}
        uses = set(MODULES.get(module, ((), None))[0])
        if said != uses:
            faults.append(("src/CODE-MAP.md", number, module,
                           f"the map says {module}/ uses {sorted(said)}, the table {sorted(uses)}"))
    # Every sub-folder of a module with rooms is a room with a row in both.
    for module in sorted({room.split("/")[0] for room in ROOMS}):
        base = os.path.join(src, module)
        subs = sorted(d for d in os.listdir(base) if os.path.isdir(os.path.join(base, d))) if os.path.isdir(base) else []
        for sub in subs:
            room = f"{module}/{sub}"
            if room not in ROOMS:
                faults.append(("scripts/check_includes.py", 0, room, f"{room}/ has no row in the include table"))
            elif room not in rows:
                faults.append(("src/CODE-MAP.md", 0, room, f"{room}/ has no row in the code map"))
            else:
                number, said = rows[room]
                said = {name.rstrip("/") for name in said} - {"framework/core", module}
                if said != set(ROOMS[room][0]):
                    faults.append(("src/CODE-MAP.md", number, room,
                                   f"the map says {room}/ uses {sorted(said)}, the table {sorted(ROOMS[room][0])}"))
    return faults


def self_test():
    """Each rule, broken once in a scratch tree, must be reported."""
    cases = [
        ("src/framework/core/a.cpp", '#include "terminal/terminal_manager.h"', "framework/core includes nothing"),
        ("src/framework/gtk/a.cpp", '#include "git/git.h"', "the framework includes no module"),
        ("src/terminal/a.cpp", '#include "lib/dispatcher.h"', "no core includes the app layer"),
        ("src/git/a.cpp", '#include "project/path_rule.h"', "git may not use project"),
        ("src/lib/a.cpp", '#include "terminal/pty.h"', "private to terminal"),
        ("src/lib/command_table.cpp", '#include "framework/gtk/app.h"', "only the app layer's shell files"),
        ("src/lib/run_app.cpp", '#include "framework/gtk/app_core.h"', "only the app layer's shell files"),
        ("src/project/a.cpp", "#include <gtk/gtk.h>", "GTK, WebKit, libsoup and X11 only"),
        ("src/lib/a.cpp", "#include <webkit2/webkit2.h>", "GTK, WebKit, libsoup and X11 only"),
        ("tests/lib/a_test.cpp", '#include "framework/gtk/app_core.h"', "tests never include framework internals"),
        ("src/new_module/a.cpp", '#include "git/git.h"', "new_module may not use git"),
        ("src/terminal/a.cpp", "#include <lib/dispatcher.h>", "no core includes the app layer"),
        ("src/lib/a.cpp", '#include "../terminal/pty.h"', "private to terminal"),
        ("src/git/a.cpp", '#include "../project/path_rule.h"', "git may not use project"),
        ("src/terminal/a.cpp", "#include <X11/Xlib.h>", "X11 only"),
        ("src/agent/audio/a.cpp", '#include "agent/chat/reply.h"', "agent/audio may not use agent/chat"),
        ("src/agent/audio/a.cpp", '#include "../chat/reply.h"', "agent/audio may not use agent/chat"),
        ("src/agent/a.cpp", '#include "agent/speech/speech.h"', "agent's top files use none of its rooms"),
        ("src/agent/chat/a.cpp", '#include "agent/speech/os_voice.h"', "private to agent/speech"),
        ("src/lib/a.cpp", '#include "agent/listening/segmenter.h"', "private to agent/listening"),
        ("src/agent/listening/a.cpp", '#include "cli/environment.h"', "agent/listening may not use cli"),
    ]
    allowed = [
        ("src/terminal/a.cpp", '#include "cli/environment.h"'),
        ("src/lib/run_app.cpp", '#include "framework/gtk/plugins.h"'),
        ("src/framework/gtk/a.cpp", "#include <gtk/gtk.h>"),
        ("bench/bare_webview.cpp", "#include <webkit2/webkit2.h>"),
        ("tests/terminal/a_test.cpp", '#include "terminal/pty.h"'),
        ("src/lib/a.cpp", '#include "terminal/terminal_manager.h"'),
        ("src/framework/gtk/a.cpp", "#include <X11/Xlib.h>"),
        ("src/agent/a.cpp", '#include "models.h"'),
        ("src/lib/a.cpp", "#include <terminal/terminal_manager.h>"),
        ("src/agent/chat/a.cpp", '#include "agent/speech/speech.h"'),
        ("src/agent/chat/a.cpp", '#include "cli/environment.h"'),
        ("src/agent/listening/a.cpp", '#include "agent/agent_state.h"'),
        ("src/agent/listening/a.cpp", '#include "segmenter.h"'),
        ("src/lib/a.cpp", '#include "agent/chat/reply.h"'),
    ]
    # Headers the cases name, so that an include is found where the compiler would find it.
    present = ("src/lib/dispatcher.h", "src/agent/models.h", "src/terminal/terminal_manager.h",
               "src/agent/chat/reply.h", "src/agent/listening/segmenter.h")
    ok = True
    for path, line, expected in cases:
        with tempfile.TemporaryDirectory() as root:
            full = os.path.join(root, path)
            os.makedirs(os.path.dirname(full))
            with open(full, "w") as f:
                f.write(line + "\n")
            for header in present:
                os.makedirs(os.path.join(root, os.path.dirname(header)), exist_ok=True)
                open(os.path.join(root, header), "a").close()
            faults = [fault for fault in check_tree(root) if fault[0] == path]
            if not any(expected in rule for *_, rule in faults):
                print(f"self-test: {path}: {line} was not reported as '{expected}' (got {faults})")
                ok = False
    for path, line in allowed:
        with tempfile.TemporaryDirectory() as root:
            full = os.path.join(root, path)
            os.makedirs(os.path.dirname(full))
            with open(full, "w") as f:
                f.write(line + "\n")
            for header in present:
                os.makedirs(os.path.join(root, os.path.dirname(header)), exist_ok=True)
                open(os.path.join(root, header), "a").close()
            faults = [fault for fault in check_tree(root) if fault[0] == path]
            if faults:
                print(f"self-test: {path}: {line} was refused: {faults}")
                ok = False
    with tempfile.TemporaryDirectory() as root:
        os.makedirs(os.path.join(root, "src", "thread"))
        with open(os.path.join(root, "src", "CODE-MAP.md"), "w") as f:
            f.write("| folder | what | may use |\n|---|---|---|\n| `thread/` | runs | `cli`, `framework/core` |\n")
        if not any("the map says thread/" in rule for *_, rule in check_code_map(root)):
            print("self-test: a code map row that differs from the table was not reported")
            ok = False
    with tempfile.TemporaryDirectory() as root:
        os.makedirs(os.path.join(root, "src", "agent", "chat"))
        os.makedirs(os.path.join(root, "src", "agent", "kitchen"))
        with open(os.path.join(root, "src", "CODE-MAP.md"), "w") as f:
            f.write("| folder | what | may use |\n|---|---|---|\n| `agent/` | voice | `framework/core` |\n"
                    "| `agent/chat/` | replies | `cli`, `agent` |\n")
        rules = [rule for *_, rule in check_code_map(root)]
        if not any("the map says agent/chat/" in rule for rule in rules):
            print("self-test: a room's code map row that differs from the table was not reported")
            ok = False
        if not any("agent/kitchen/ has no row in the include table" in rule for rule in rules):
            print("self-test: a room without a row was not reported")
            ok = False
    print("self-test passed" if ok else "self-test FAILED")
    return 0 if ok else 1


def main(argv):
    if len(argv) > 1 and argv[1] == "--self-test":
        return self_test()
    root = argv[1] if len(argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    faults = check_tree(root) + check_code_map(root)
    for rel, number, include, rule in faults:
        print(f"{rel}:{number}: {include}: {rule}")
    if faults:
        print(f"{len(faults)} fault(s): an include crosses a layer the wrong way, or the code map differs from the table in scripts/check_includes.py")
        return 1
    print("includes follow the layer table")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

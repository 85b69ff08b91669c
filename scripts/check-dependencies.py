#!/usr/bin/env python3
"""Checks that includes point the agreed way.

- The core (src/settings, keymap, config, base, shell, fixer, watch and the interfaces directly in
  src/platform) includes nothing of src/platform/x11 or src/platform/linux, and no header of X11,
  GTK, GLib, WebKit, libsoup, cairo or curl.
- Outside src/platform/x11, src/platform/linux and tests, no file includes an X11, GTK or WebKit
  header. The measurements of the X11 layer in bench/x11 count with the tests: like the X11
  suites, they play X clients of their own on a private display.
- src/platform/linux includes no Xlib header and nothing of src/platform/x11.
- The core's modules run one way, each including only itself and the modules below it:
  shell (start-up, setup, page commands, shortcuts, pause, tray handlers, updates, the report),
  then watch, then fixer, then app (the shared runtime: the application object, notices, events
  to the pages, timers and threads), then settings, then keymap and config (neither includes the
  other), then the platform interfaces, then base. A lower module reaches a higher one only
  through outlets the higher one installs.

Usage: check-dependencies.py [ROOT]   (ROOT defaults to the source tree holding this script)
       check-dependencies.py --self-test
"""

import os
import re
import sys
import tempfile

CORE_DIRS = ["base", "settings", "keymap", "config", "app", "shell", "fixer", "watch"]
SOURCE_SUFFIXES = (".h", ".hpp", ".cpp", ".cc", ".c")
SCANNED_TOP = ["src", "bench", "cmake"]

# Header path prefixes of each library, as they are written in an include.
XLIB = ("X11/",)
GTK = ("gtk/", "gdk/", "gtk.h", "gdk.h", "gdkx.h")
GLIB = ("glib.h", "glib/", "glib-object.h", "gobject/", "gio/", "gmodule.h", "libdbusmenu-glib/")
WEBKIT = ("webkit2/", "webkit/", "JavaScriptCore/", "jsc/")
SOUP = ("libsoup/",)
CAIRO = ("cairo.h", "cairo/", "cairo-")
CURL = ("curl/",)

# The core's modules from the top down; a module includes only itself and modules of a lower rank.
LAYER_RANK = {
    "shell": 7,
    "watch": 6,
    "fixer": 5,
    "app": 4,
    "settings": 3,
    "keymap": 2,
    "config": 2,
    "platform": 1,
    "base": 0,
}

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')


def matches(header, prefixes):
    return any(header == p or header.startswith(p) for p in prefixes)


def platform_part(root, path, header, quoted):
    """'x11' or 'linux' when the include names a file of that platform folder, else None."""
    candidates = [header]
    if quoted:
        resolved = os.path.normpath(os.path.join(os.path.dirname(path), header))
        candidates.append(os.path.relpath(resolved, os.path.join(root, "src")))
    for name in candidates:
        name = name.replace(os.sep, "/")
        for part in ("x11", "linux"):
            if name.startswith(f"platform/{part}/"):
                return part
    return None


def core_module(root, path):
    """The module of a core file under src, else None (the platform's own layers count apart)."""
    parts = os.path.relpath(path, root).replace(os.sep, "/").split("/")
    if len(parts) < 3 or parts[0] != "src" or parts[1] not in LAYER_RANK:
        return None
    if parts[1] == "platform" and len(parts) != 3:
        return None
    return parts[1]


def included_module(root, path, header, quoted):
    """The core module an include names: a path from src, or one starting with "." from the file."""
    name = header
    if quoted and header.startswith("."):
        resolved = os.path.normpath(os.path.join(os.path.dirname(path), header))
        name = os.path.relpath(resolved, os.path.join(root, "src"))
    parts = name.replace(os.sep, "/").split("/")
    if len(parts) < 2 or parts[0] not in LAYER_RANK:
        return None
    # Only the interfaces directly in src/platform are a core module; its folders are checked above.
    if parts[0] == "platform" and len(parts) != 2:
        return None
    return parts[0]


def layer_problem(root, path, header, quoted):
    """Why an include of a core file runs against the order of the modules, else None."""
    own = core_module(root, path)
    if own is None:
        return None
    target = included_module(root, path, header, quoted)
    if target is None or target == own or LAYER_RANK[target] < LAYER_RANK[own]:
        return None
    return f"src/{own} includes a module at or above it (src/{target})"


def area(root, path):
    rel = os.path.relpath(path, root).replace(os.sep, "/")
    parts = rel.split("/")
    if parts[0] == "tests" or rel.startswith("bench/x11/"):
        return "tests"
    if rel.startswith("src/platform/x11/"):
        return "x11"
    if rel.startswith("src/platform/linux/"):
        return "linux"
    if len(parts) == 3 and parts[0] == "src" and parts[1] == "platform":
        return "core"
    if len(parts) >= 3 and parts[0] == "src" and parts[1] in CORE_DIRS:
        return "core"
    return "other"


def problems_of(root, path):
    kind = area(root, path)
    if kind in ("tests", "x11"):
        return []
    found = []
    with open(path, encoding="utf-8", errors="replace") as source:
        for number, line in enumerate(source, 1):
            m = INCLUDE.match(line)
            if not m:
                continue
            quoted, header = m.group(1) == '"', m.group(2)
            part = platform_part(root, path, header, quoted)
            reason = None
            if kind == "core":
                if part:
                    reason = f"the core includes a file of src/platform/{part}"
                elif matches(header, XLIB + GTK + GLIB + WEBKIT + SOUP + CAIRO + CURL):
                    reason = "the core includes a toolkit header"
                else:
                    reason = layer_problem(root, path, header, quoted)
            elif kind == "linux":
                if part == "x11":
                    reason = "src/platform/linux includes a file of src/platform/x11"
                elif matches(header, XLIB):
                    reason = "src/platform/linux includes an Xlib header"
            elif matches(header, XLIB + GTK + WEBKIT):
                reason = "an X11, GTK or WebKit header outside the platform layer"
            if reason:
                rel = os.path.relpath(path, root)
                found.append(f"{rel}:{number}: {reason}: {header}")
    return found


def check(root):
    found = []
    for top in SCANNED_TOP:
        for folder, _, files in os.walk(os.path.join(root, top)):
            for name in sorted(files):
                if name.endswith(SOURCE_SUFFIXES):
                    found += problems_of(root, os.path.join(folder, name))
    return found


def self_test():
    files = {
        "src/keymap/ok.cpp": '#include "base/utf8.h"\n#include <string>\n',
        "src/keymap/bad_x11.cpp": '#include "platform/x11/x11_ptr.h"\n',
        "src/settings/bad_gtk.cpp": "#include <gtk/gtk.h>\n",
        "src/base/bad_glib.h": "#include <glib.h>\n",
        "src/config/bad_curl.cpp": "#include <curl/curl.h>\n",
        "src/platform/bad_linux.cpp": '#include "linux/folders.h"\n',
        "src/platform/ok.h": '#include "platform/result.h"\n',
        "src/main.cpp": '#include "platform/x11/x11_factories.h"\n',
        "src/shell/bad_cairo.cpp": "#include <cairo.h>\n",
        "bench/bad_webkit.cpp": "#include <webkit2/webkit2.h>\n",
        "src/platform/linux/ok.cpp": "#include <glib.h>\n#include <sys/types.h>\n",
        "src/platform/linux/bad_xlib.cpp": "#include <X11/Xlib.h>\n",
        "src/platform/linux/bad_x11.cpp": '#include "../x11/x11_ptr.h"\n',
        "src/platform/x11/ok.cpp": "#include <X11/Xlib.h>\n#include <gtk/gtk.h>\n",
        "tests/x11/ok.cpp": "#include <X11/Xlib.h>\n",
        "bench/x11/ok.cpp": "#include <X11/Xlib.h>\n",
        # The order of the core's modules.
        "src/shell/ok_layers.cpp": '#include "watch/watch.h"\n#include "fixer/fix.h"\n'
        '#include "app/app.h"\n#include "shell/run.h"\n#include "base/utf8.h"\n',
        "src/watch/ok_layers.cpp": '#include "fixer/fix.h"\n#include "app/notice.h"\n',
        "src/fixer/ok_layers.h": '#include "app/app.h"\n#include "settings/settings.h"\n',
        "src/app/ok_layers.cpp": '#include "settings/log.h"\n#include "config/app_config.h"\n',
        "src/settings/ok_layers.cpp": '#include "keymap/convert.h"\n#include "platform/result.h"\n',
        "src/platform/ok_layers.cpp": '#include "base/text.h"\n',
        "src/fixer/bad_shell.cpp": '#include "shell/app.h"\n',
        "src/fixer/bad_watch.h": '#include "watch/typing.h"\n',
        "src/watch/bad_shell.cpp": '#include "shell/shortcuts.h"\n',
        "src/app/bad_fixer.cpp": '#include "fixer/recent.h"\n',
        "src/app/bad_relative.cpp": '#include "../shell/tray.h"\n',
        "src/settings/bad_app.cpp": '#include "app/timers.h"\n',
        "src/keymap/bad_config.cpp": '#include "config/assets.h"\n',
        "src/config/bad_keymap.cpp": '#include "keymap/words.h"\n',
        "src/platform/bad_settings.h": '#include "settings/log.h"\n',
        "src/base/bad_platform.h": '#include "platform/types.h"\n',
    }
    with tempfile.TemporaryDirectory() as root:
        for rel, text in files.items():
            os.makedirs(os.path.dirname(os.path.join(root, rel)), exist_ok=True)
            with open(os.path.join(root, rel), "w", encoding="utf-8") as f:
                f.write(text)
        flagged = {line.split(":")[0] for line in check(root)}
    expected = {rel for rel in files if "/bad_" in rel}
    if flagged != expected:
        print("missed:", sorted(expected - flagged), "wrongly flagged:", sorted(flagged - expected))
        return 1
    print("self-test: every planted include found, nothing else")
    return 0


def main(argv):
    if argv[1:] == ["--self-test"]:
        return self_test()
    root = argv[1] if len(argv) > 1 else os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    found = check(root)
    for line in found:
        print(line)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

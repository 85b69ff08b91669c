#!/usr/bin/python3
"""Desktop services on the session bus, for tests. Writes READY_FILE once it owns its names.

  --color-scheme N   a settings portal answering the appearance colour scheme N through ReadOne
                     (or only Read, with --read-only); SIGUSR1 / SIGUSR2 change it to dark / light,
                     say so with SettingChanged, then write the new value to READY_FILE.scheme
  --file-manager LOG a file manager whose ShowItems writes its URIs (one a line), then a line with
                     the startup id, to LOG; with --refuse it answers every call with an error

usage: fake_desktop_services.py READY_FILE [--color-scheme N [--read-only]] [--file-manager LOG [--refuse]]
"""
import os
import signal
import sys

from gi.repository import Gio, GLib

args = sys.argv[1:]
ready_file = args[0]


def option(name):
    return args[args.index(name) + 1] if name in args else None


bus = Gio.bus_get_sync(Gio.BusType.SESSION)
names = []

PORTAL_PATH = "/org/freedesktop/portal/desktop"
SETTINGS = "org.freedesktop.portal.Settings"
PORTAL_XML = f"""<node><interface name="{SETTINGS}">
  <method name="Read"><arg type="s" direction="in"/><arg type="s" direction="in"/>
    <arg type="v" direction="out"/></method>
  <method name="ReadOne"><arg type="s" direction="in"/><arg type="s" direction="in"/>
    <arg type="v" direction="out"/></method>
  <signal name="SettingChanged"><arg type="s"/><arg type="s"/><arg type="v"/></signal>
</interface></node>"""

FILE_MANAGER = "org.freedesktop.FileManager1"
FILE_MANAGER_XML = f"""<node><interface name="{FILE_MANAGER}">
  <method name="ShowItems"><arg type="as" direction="in"/><arg type="s" direction="in"/></method>
</interface></node>"""

if option("--color-scheme") is not None:
    scheme = int(option("--color-scheme"))
    read_only = "--read-only" in args

    def on_settings_call(conn, sender, path, iface, method, params, invocation):
        space, key = params.unpack()
        if (space, key) != ("org.freedesktop.appearance", "color-scheme"):
            invocation.return_dbus_error("org.freedesktop.portal.Error.NotFound", "no such setting")
        elif method == "ReadOne" and not read_only:
            invocation.return_value(GLib.Variant("(v)", (GLib.Variant("u", scheme),)))
        elif method == "Read":
            # The older form wraps the value once more.
            inner = GLib.Variant("v", GLib.Variant("u", scheme))
            invocation.return_value(GLib.Variant("(v)", (inner,)))
        else:
            invocation.return_dbus_error("org.freedesktop.DBus.Error.UnknownMethod", method)

    def change(value):
        global scheme
        scheme = value
        bus.emit_signal(None, PORTAL_PATH, SETTINGS, "SettingChanged",
                        GLib.Variant("(ssv)", ("org.freedesktop.appearance", "color-scheme",
                                               GLib.Variant("u", value))))
        bus.flush_sync(None)
        with open(ready_file + ".scheme.tmp", "w") as f:
            f.write(str(value))
        os.rename(ready_file + ".scheme.tmp", ready_file + ".scheme")
        return True

    bus.register_object(PORTAL_PATH, Gio.DBusNodeInfo.new_for_xml(PORTAL_XML).interfaces[0],
                        on_settings_call)
    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGUSR1, lambda: change(1))
    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGUSR2, lambda: change(2))
    names.append("org.freedesktop.portal.Desktop")

if option("--file-manager") is not None:
    log = option("--file-manager")
    refuse = "--refuse" in args

    def on_file_manager_call(conn, sender, path, iface, method, params, invocation):
        if refuse:
            invocation.return_dbus_error("org.freedesktop.DBus.Error.Failed", "refused")
            return
        uris, startup_id = params.unpack()
        with open(log + ".tmp", "w") as f:
            f.write("".join(u + "\n" for u in uris) + "startup id [" + startup_id + "]\n")
        os.rename(log + ".tmp", log)
        invocation.return_value(None)

    bus.register_object("/org/freedesktop/FileManager1",
                        Gio.DBusNodeInfo.new_for_xml(FILE_MANAGER_XML).interfaces[0],
                        on_file_manager_call)
    names.append(FILE_MANAGER)

owned = set()


def on_name(_conn, name):
    owned.add(name)
    if owned == set(names):
        with open(ready_file, "w") as f:
            f.write("ready")


for name in names:
    Gio.bus_own_name_on_connection(bus, name, Gio.BusNameOwnerFlags.NONE, on_name, None)
GLib.MainLoop().run()

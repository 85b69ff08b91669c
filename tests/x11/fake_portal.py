#!/usr/bin/python3
"""A desktop settings portal on the session bus: answers the appearance colour scheme through
ReadOne (or only Read, with --read-only), and on SIGUSR1 / SIGUSR2 changes it to dark / light and
says so with SettingChanged. Writes READY_FILE once it owns its name.

usage: fake_portal.py SCHEME READY_FILE [--read-only]
"""
import signal
import sys

from gi.repository import Gio, GLib

NAME = "org.freedesktop.portal.Desktop"
PATH = "/org/freedesktop/portal/desktop"
IFACE = "org.freedesktop.portal.Settings"
XML = f"""<node><interface name="{IFACE}">
  <method name="Read"><arg type="s" direction="in"/><arg type="s" direction="in"/>
    <arg type="v" direction="out"/></method>
  <method name="ReadOne"><arg type="s" direction="in"/><arg type="s" direction="in"/>
    <arg type="v" direction="out"/></method>
  <signal name="SettingChanged"><arg type="s"/><arg type="s"/><arg type="v"/></signal>
</interface></node>"""

scheme = int(sys.argv[1])
ready_file = sys.argv[2]
read_only = "--read-only" in sys.argv[3:]
bus = Gio.bus_get_sync(Gio.BusType.SESSION)


def on_call(conn, sender, path, iface, method, params, invocation):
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
    bus.emit_signal(None, PATH, IFACE, "SettingChanged",
                    GLib.Variant("(ssv)", ("org.freedesktop.appearance", "color-scheme",
                                           GLib.Variant("u", value))))
    return True


bus.register_object(PATH, Gio.DBusNodeInfo.new_for_xml(XML).interfaces[0], on_call)


def on_name(*_):
    with open(ready_file, "w") as f:
        f.write("ready")


Gio.bus_own_name_on_connection(bus, NAME, Gio.BusNameOwnerFlags.NONE, on_name, None)
GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGUSR1, lambda: change(1))
GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGUSR2, lambda: change(2))
GLib.MainLoop().run()

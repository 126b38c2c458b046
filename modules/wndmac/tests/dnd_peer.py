"""A toolkit drag source or drop target in a process of its own, for the drag
and drop tests. Reports on stdout, one line each:

  source TITLE X Y ACTIONS TYPES URI...   a window that drags URI... when
      pressed and moved; ACTIONS "copy" or "copy,move"; TYPES a comma list of
      "uri" and "tiff". Reports "ready", "begin", "end" and "failed".
  target TITLE X Y                        a window that takes "text/uri-list"
      drops. Reports "ready", "motion X Y" (first only), then "path P" for each
      dropped file and "dropped".
"""
import sys

import gi

gi.require_version("Gdk", "3.0")
gi.require_version("Gtk", "3.0")
from gi.repository import Gdk, GLib, Gtk  # noqa: E402

TIFF = bytes.fromhex("49492a00") + bytes(16)


def say(*words):
    print(*words, flush=True)


def window(title, x, y):
    win = Gtk.Window(title=title)
    win.set_default_size(160, 160)
    win.move(x, y)
    win.connect("map-event", lambda *a: say("ready") or False)
    return win


def source(title, x, y, actions, types, uris):
    win = window(title, x, y)
    area = Gtk.EventBox()
    win.add(area)
    entries = []
    if "uri" in types:
        entries.append(Gtk.TargetEntry.new("text/uri-list", 0, 0))
    if "tiff" in types:
        entries.append(Gtk.TargetEntry.new("image/tiff", 0, 1))
    mask = Gdk.DragAction.COPY
    if "move" in actions:
        mask |= Gdk.DragAction.MOVE
    area.drag_source_set(Gdk.ModifierType.BUTTON1_MASK, entries, mask)

    def data_get(widget, context, data, info, time):
        if info == 0:
            data.set_uris(uris)
        else:
            data.set(Gdk.Atom.intern("image/tiff", False), 8, TIFF)

    area.connect("drag-begin", lambda *a: say("begin"))
    area.connect("drag-data-get", data_get)
    area.connect("drag-end", lambda *a: say("end"))
    area.connect("drag-failed", lambda w, c, result: say("failed", int(result)) or False)
    return win


def target(title, x, y):
    win = window(title, x, y)
    area = Gtk.EventBox()
    win.add(area)
    area.drag_dest_set(Gtk.DestDefaults.ALL, [Gtk.TargetEntry.new("text/uri-list", 0, 0)],
                       Gdk.DragAction.COPY | Gdk.DragAction.MOVE | Gdk.DragAction.LINK)
    seen = []

    def motion(widget, context, x, y, time):
        if not seen:
            seen.append(True)
            say("motion", x, y)
        return False

    def received(widget, context, x, y, data, info, time):
        for uri in data.get_uris():
            say("path", GLib.filename_from_uri(uri)[0])
        say("dropped")

    area.connect("drag-motion", motion)
    area.connect("drag-data-received", received)
    return win


def main():
    mode, title, x, y = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
    if mode == "source":
        win = source(title, x, y, sys.argv[5].split(","), sys.argv[6].split(","), sys.argv[7:])
    else:
        win = target(title, x, y)
    win.connect("destroy", Gtk.main_quit)
    win.show_all()
    Gtk.main()


if __name__ == "__main__":
    main()

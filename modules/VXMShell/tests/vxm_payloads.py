"""Session payloads built with ctypes from the records' contract mirror, and
a shell that records what the dispatcher hands Python."""
import contextlib
import ctypes
import io
import os
import runpy

import _VXMShell as m
import _vxmshell_probe as probe

with contextlib.redirect_stdout(io.StringIO()):
    _MIRROR = runpy.run_path(os.environ["VXM_LAYOUT_MIRROR"])

RECORDS = {name: type(name, (ctypes.Structure,), {"_fields_": fields})
           for name, fields in _MIRROR["RECORDS"].items()}


def record(name, **values):
    item = RECORDS[name]()
    for key, value in values.items():
        setattr(item, key, value)
    return item


def ptr(obj):
    """A pointer object for the memory of a ctypes object, as the module takes it."""
    return probe.PixelsAt(ctypes.addressof(obj))


class Sequence(ctypes.Structure):
    """The session's vector: its first member is the address of the first element."""
    _fields_ = [("first", ctypes.c_void_p), ("end", ctypes.c_void_p), ("capacity", ctypes.c_void_p)]


def sequence(items, ctype):
    array = (ctype * len(items))(*items) if items else None
    holder = Sequence(ctypes.addressof(array) if array is not None else None, None, None)
    holder._keep = array
    return holder


class Recorder:
    """A shell whose event callable records every call."""

    def __init__(self):
        self.calls = []
        self.shell = m.new_VXMShell()
        m.VXMShell_ReplaceEventCallback(self.shell, lambda *a: self.calls.append(a))

    def fire(self, msg, error=0, first=0, second=0, payload=None):
        del self.calls[:]
        keep = payload
        m.VXMShell_onCallback(self.shell, None, msg, error, first & 0xFFFFFFFF, second & 0xFFFFFFFF,
                              ptr(payload) if payload is not None else None)
        del keep
        return list(self.calls)

    def close(self):
        m.delete_VXMShell(self.shell)

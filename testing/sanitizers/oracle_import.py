"""Imports a third-party module that a test uses as an oracle with the leak
checker looking away.

Such modules (Pillow) keep what they allocate at import for the
interpreter's life. Without frame pointers their stacks name them for a
suppression only when every allocation is unwound in full, which made a
sanitized test run forty times longer. Allocations made during the import
alone are ignored; whatever the test does afterwards stays checked."""
import ctypes
import importlib


def import_oracle(name):
    runtime = ctypes.CDLL(None)
    disable = getattr(runtime, "__lsan_disable", None)
    enable = getattr(runtime, "__lsan_enable", None)
    if disable is None or enable is None:
        return importlib.import_module(name)
    disable()
    try:
        return importlib.import_module(name)
    finally:
        enable()

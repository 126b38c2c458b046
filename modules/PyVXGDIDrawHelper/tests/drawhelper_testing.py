"""What both test files share: the shadow class the application would
register, codes, and small pixel helpers."""
import _PyVXGDIDrawHelper as d

NO_SURFACE = -2147467261
FAILED = -2147483640
RED = (255, 255, 0, 0)


class Surface:
    """Shadow class of the surface: owns and frees its native object."""
    __swig_destroy__ = d.delete_PyVXGDIDrawHelper

    def __init__(self):
        d.PyVXGDIDrawHelper_swiginit(self, d.new_PyVXGDIDrawHelper())


d.PyVXGDIDrawHelper_swigregister(Surface)


def new_surface(w=100, h=100, pen=6, colour=RED):
    s = Surface()
    if w:
        assert d.PyVXGDIDrawHelper_InitBuffer(s, w, h) == 0
    d.PyVXGDIDrawHelper_SetHandDrawStyle(s, pen, colour, False)
    return s


def stroke(s, points):
    for i, (x, y) in enumerate(points):
        d.PyVXGDIDrawHelper_DrawPathToPaths(s, x, y, i == 0, i == len(points) - 1)


def pixel(buf, w, x, y):
    o = (y * w + x) * 4
    return buf[o:o + 4]


def covered(buf):
    """Pixel indices whose alpha is at least 128."""
    return {i // 4 for i in range(3, len(buf), 4) if buf[i] >= 128}

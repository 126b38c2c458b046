// Owned raw drag images for the drag tests.
#ifndef MODULES_WNDMAC_TESTS_PROBE_DRAG_PIXELS_H_
#define MODULES_WNDMAC_TESTS_PROBE_DRAG_PIXELS_H_

#include "modules/common/py_compat.h"

// NewPixels(width, height, left, right): a new[] buffer of width x height
// pixels (R, G, B, unused), the left half 0xRRGGBB |left|, the right half
// |right|, as a "byte *" pointer object that frees it unless a call took it.
PyObject* NewPixels(PyObject* self, PyObject* args);
// How many buffers their pointer objects freed.
PyObject* FreedPixels(PyObject* self, PyObject* args);

#endif  // MODULES_WNDMAC_TESTS_PROBE_DRAG_PIXELS_H_

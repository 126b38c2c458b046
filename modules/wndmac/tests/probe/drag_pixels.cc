/*
 * Builds raw two-colour pixel buffers for Python and counts those that their pointer objects free.
 * NewPixels hands each buffer over with FreePixels as its deleter, and FreedPixels reads the
 * shared counter, so a test can tell whether a call took the buffer.
 */
#include "modules/wndmac/tests/probe/drag_pixels.h"

#include <cstdint>

#include "modules/common/binding/pointer_object.h"

namespace {

long g_freed = 0;

void FreePixels(void* p) {
  delete[] static_cast<unsigned char*>(p);
  ++g_freed;
}

}  // namespace

PyObject* NewPixels(PyObject*, PyObject* args) {
  int width, height;
  unsigned long left, right;
  if (!PyArg_ParseTuple(args, "iikk", &width, &height, &left, &right)) return nullptr;
  // The product is worked out in 64 bits so that it cannot wrap. The cap keeps a buffer within 64
  // MiB.
  if (width <= 0 || height <= 0 || static_cast<int64_t>(width) * height > (int64_t{1} << 24)) {
    PyErr_SetString(PyExc_ValueError, "bad size");
    return nullptr;
  }
  unsigned char* pixels = new unsigned char[static_cast<size_t>(width) * height * 4];
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // An odd width gives the middle column to the right: of 3 columns, 1 is left and 2 are
      // right.
      unsigned long c = x < width / 2 ? left : right;
      unsigned char* p = pixels + (static_cast<size_t>(y) * width + x) * 4;
      p[0] = (c >> 16) & 0xff;
      p[1] = (c >> 8) & 0xff;
      p[2] = c & 0xff;
      p[3] = 0x5a;
    }
  }
  vxwrap::TypeRecord* type = vxwrap::TypeQuery("_p_byte");
  // No pointer object owns the buffer yet, so it is freed by hand and does not count in g_freed.
  if (!type) {
    delete[] pixels;
    PyErr_SetString(PyExc_RuntimeError, "no byte type");
    return nullptr;
  }
  return vxwrap::NewValueHandle(pixels, type, FreePixels);
}

PyObject* FreedPixels(PyObject*, PyObject*) { return PyLong_FromLong(g_freed); }

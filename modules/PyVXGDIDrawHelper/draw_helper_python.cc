// The operations of the surface that take or give Python objects.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "modules/PyVXGDIDrawHelper/draw_helper.h"
#include "modules/PyVXGDIDrawHelper/image_fit.h"
#include "modules/common/debug_print.h"
#include "modules/common/py_compat.h"
#include "modules/gfxsupport/kcritsec.h"
#include "modules/gfxsupport/mac_util.h"

namespace {

// Serialises LoadImageFromFile across the module.
KCritSec load_crit;

// Item |index| of a sequence as a C int; false (no Python error left) when
// it is missing or no integer in range.
bool IntItem(PyObject* seq, Py_ssize_t index, int* out) {
  if (index < 0 || index >= PySequence_Size(seq)) {
    PyErr_Clear();
    return false;
  }
  PyObject* item = PySequence_GetItem(seq, index);
  if (!item) {
    PyErr_Clear();
    return false;
  }
  bool ok = false;
  if (PyLong_Check(item)) {
    int overflow = 0;
    long v = PyLong_AsLongAndOverflow(item, &overflow);
    ok = !overflow && !PyErr_Occurred() && v >= INT32_MIN && v <= INT32_MAX;
    if (ok) *out = static_cast<int>(v);
  }
  Py_DECREF(item);
  PyErr_Clear();
  return ok;
}

// The colour tuple (A, R, G, B): the low byte of each item.
bool ColourBytes(PyObject* colour, BYTE out[4]) {
  if (!colour || !PySequence_Check(colour)) return false;
  for (int i = 0; i < 4; ++i) {
    int v;
    if (!IntItem(colour, i, &v)) return false;
    out[i] = static_cast<BYTE>(v & 0xFF);
  }
  return true;
}

PyObject* EmptyImageResult() { return Py_BuildValue("Oiis", Py_None, 0, 0, ""); }

}  // namespace

int PyVXGDIDrawHelper::LoadBuffer(PyObject* picture, int width, int height, bool withBoundary, bool) {
  if (!picture || picture == Py_None) {
    ReleaseSurface(true);
    return kDrawFailed;
  }
  Py_buffer bytes{};
  int w = 0, h = 0;
  const char* label = nullptr;
  if (!PyTuple_Check(picture) || !PyArg_ParseTuple(picture, "y*iis", &bytes, &w, &h, &label)) {
    PyErr_Clear();
    dprintf("[PyVXGDIDrawHelper] LoadBuffer: the picture is no (bytes, int, int, str) tuple");
    ReleaseSurface(true);
    return kDrawFailed;
  }
  int result = LoadPixels(static_cast<const uint8_t*>(bytes.buf), bytes.len, width, height, withBoundary);
  PyBuffer_Release(&bytes);
  return result;
}

PyObject* PyVXGDIDrawHelper::GetBuffer() {
  if (!m_pixels.bytes) Py_RETURN_NONE;
  if (m_context) m_context->Flush();
  return PyBytes_FromStringAndSize(reinterpret_cast<const char*>(m_pixels.bytes), m_pixels.size);
}

PyObject* PyVXGDIDrawHelper::GetBoundaryBuffer() {
  if (!m_boundary.bytes) Py_RETURN_NONE;
  return PyBytes_FromStringAndSize(reinterpret_cast<const char*>(m_boundary.bytes), m_boundary.size);
}

int PyVXGDIDrawHelper::SetHandDrawStyle(int width, PyObject* colour, bool) {
  BYTE argb[4];
  if (!ColourBytes(colour, argb)) {
    dprintf("[PyVXGDIDrawHelper] SetHandDrawStyle: the colour is no tuple of four ints");
    return kDrawFailed;
  }
  SetPen(width, uint32_t{argb[0]} | uint32_t{argb[1]} << 8 | uint32_t{argb[2]} << 16 | uint32_t{argb[3]} << 24);
  return kDrawOk;
}

PyObject* PyVXGDIDrawHelper::GetCursor(float scale) {
  float side = std::ceil(scale * static_cast<float>(m_penWidth));
  // Checked as a float: a side beyond int range has no conversion.
  if (!(side >= 1.0f && side <= static_cast<float>(kMaxBitmapSide))) {
    return Py_BuildValue("iiy#", 0, 0, "", static_cast<Py_ssize_t>(0));
  }
  int n = static_cast<int>(side);
  size_t size = static_cast<size_t>(n) * n * 4;
  uint8_t* bytes = static_cast<uint8_t*>(std::calloc(size, 1));
  if (!bytes) return Py_BuildValue("iiy#", 0, 0, "", static_cast<Py_ssize_t>(0));
  CGBitmapContext* context = CGBitmapContext::Create(bytes, n, n);
  if (context) {
    BYTE argb[4];
    for (int i = 0; i < 4; ++i) argb[i] = static_cast<BYTE>(m_penColor >> (8 * i));
    CGColorRef color = CGColorCreateFromBytes(argb[0], argb[1], argb[2], argb[3]);
    context->SetShouldAntialias(true);
    context->FillEllipseInRect(CGRect{0, 0, side, side}, color);
    context->Flush();
    CGColorRelease(color);
    delete context;
  }
  PyObject* result =
      Py_BuildValue("iiy#", n, n, reinterpret_cast<const char*>(bytes), static_cast<Py_ssize_t>(size));
  std::free(bytes);
  return result;
}

int PyVXGDIDrawHelper::PushPath(PyObject* list, int count, int width, PyObject* colour) {
  BYTE argb[4];
  if (!ColourBytes(colour, argb) || !list || !PySequence_Check(list)) {
    dprintf("[PyVXGDIDrawHelper] PushPath: no point list or colour");
    return kDrawFailed;
  }
  std::vector<CGPoint> points;
  for (int i = 0; i < count; i += 2) {
    int x, y;
    // The count must not reach past the list.
    if (!IntItem(list, i, &x) || !IntItem(list, static_cast<Py_ssize_t>(i) + 1, &y)) {
      dprintf("[PyVXGDIDrawHelper] PushPath: item %d of %d is missing or no int", i, count);
      return kDrawFailed;
    }
    points.push_back(CGPoint{static_cast<double>(x), static_cast<double>(y)});
  }
  PushStroke(points, width, argb);
  return kDrawOk;
}

PyObject* LoadImageFromFile(const wchar_t* path, int maxWidth, int maxHeight, bool asJpeg) {
  KAutoLock lock(load_crit);
  MacUtil::Utf8 file(path);
  CGImage* image = nullptr;
  MacUtil::LoadImage(file, image);
  if (!image) return EmptyImageResult();
  FittedImage fitted;
  bool ok = FitImage(*image, maxWidth, maxHeight, asJpeg, &fitted);
  image->Release();
  if (!ok) return EmptyImageResult();
  return Py_BuildValue("y#iis", reinterpret_cast<const char*>(fitted.bytes.data()),
                       static_cast<Py_ssize_t>(fitted.bytes.size()), fitted.width, fitted.height, "ARGB");
}

#include "modules/DeskOps/qr_picture.h"

#include <cstring>

#include "modules/DeskOps/deskops_functions.h"
#include "modules/common/debug_print.h"
#include "modules/gfxsupport/mac_util.h"

namespace deskops {

namespace {

// The largest side whose four-byte pixels a signed 32-bit count still holds.
constexpr long long kMaxSide = 23170;

bool RowsAreLists(PyObject* rows, int count) {
  if (!rows || !PyList_Check(rows)) return false;
  Py_ssize_t present = PyList_GET_SIZE(rows) < count ? PyList_GET_SIZE(rows) : count;
  for (Py_ssize_t i = 0; i < present; ++i) {
    if (!PyList_Check(PyList_GET_ITEM(rows, i))) return false;
  }
  return true;
}

}  // namespace

int QRPictureSide(int count, int scale) {
  if (count < 1 || scale < 1) return 0;
  long long code = static_cast<long long>(count) * scale;
  long long side = code + 2 * (code / 4);
  return side > kMaxSide ? 0 : static_cast<int>(side);
}

std::vector<uint8_t> DrawQRPicture(PyObject* rows, int count, int scale, int* side) {
  *side = QRPictureSide(count, scale);
  if (*side == 0) {
    dprintf("[QRCode] cannot draw %d modules at scale %d", count, scale);
    return {};
  }
  if (!RowsAreLists(rows, count)) {
    dprintf("[QRCode] the module matrix is not a list of lists");
    *side = 0;
    return {};
  }
  const size_t row_bytes = static_cast<size_t>(*side) * 4;
  const int margin = count * scale / 4;
  std::vector<uint8_t> pixels(row_bytes * static_cast<size_t>(*side), 0xFF);
  const Py_ssize_t present = PyList_GET_SIZE(rows) < count ? PyList_GET_SIZE(rows) : count;
  for (Py_ssize_t i = 0; i < present; ++i) {
    PyObject* row = PyList_GET_ITEM(rows, i);
    uint8_t* band = pixels.data() + static_cast<size_t>(margin + i * scale) * row_bytes;
    const Py_ssize_t items = PyList_GET_SIZE(row) < count ? PyList_GET_SIZE(row) : count;
    for (Py_ssize_t j = 0; j < items; ++j) {
      if (PyList_GET_ITEM(row, j) != Py_True) continue;
      uint8_t* px = band + static_cast<size_t>(margin + j * scale) * 4;
      for (int k = 0; k < scale; ++k, px += 4) {
        px[0] = px[1] = px[2] = 0;
        px[3] = 0xFF;
      }
    }
    for (int k = 1; k < scale; ++k) std::memcpy(band + k * row_bytes, band, row_bytes);
  }
  return pixels;
}

CGImage* QRImage(PyObject* rows, int count, int scale) {
  int side = 0;
  std::vector<uint8_t> pixels = DrawQRPicture(rows, count, scale, &side);
  if (pixels.empty()) return nullptr;
  CGImage* image = nullptr;
  MacUtil::ConvRawDataAsCGImage(reinterpret_cast<const char*>(pixels.data()), side, side, side * 4, 8, image);
  if (!image) dprintf("[QRCode] cannot make an image of %d x %d", side, side);
  return image;
}

}  // namespace deskops

int DumpQRCode2File(PyObject* rows, int count, int scale, WCHAR* path) {
  CGImage* image = deskops::QRImage(rows, count, scale);
  if (!image) return 0;
  MacUtil::Utf8 file(path);
  bool saved = file && MacUtil::SaveImageAsPNG(image, file);
  image->Release();
  if (!saved) dprintf("[QRCode] cannot write the PNG file");
  return saved ? 1 : 0;
}

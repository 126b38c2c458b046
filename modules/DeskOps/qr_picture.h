// Drawing a QR module matrix as a picture: black modules on white with a
// quiet zone of a quarter of the code side around them.
#ifndef MODULES_DESKOPS_QR_PICTURE_H_
#define MODULES_DESKOPS_QR_PICTURE_H_

#include <cstdint>
#include <vector>

#include "modules/common/py_compat.h"

class CGImage;

namespace deskops {

// Side in pixels of the picture for |count| modules of |scale| pixels, or 0
// when either is below 1 or the picture would not fit a signed 32-bit byte
// count.
int QRPictureSide(int count, int scale);

// Four bytes a pixel, rows top first; empty (with a log line) for sizes
// QRPictureSide refuses or a matrix or row that is not a list. An item is
// dark only when it is True itself; missing rows and items are light.
std::vector<uint8_t> DrawQRPicture(PyObject* rows, int count, int scale, int* side);

// The picture as an image, or null (with a log line). Released by the caller.
CGImage* QRImage(PyObject* rows, int count, int scale);

}  // namespace deskops

#endif  // MODULES_DESKOPS_QR_PICTURE_H_

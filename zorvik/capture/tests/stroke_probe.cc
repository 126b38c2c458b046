// Paints an annotation script read from stdin into a 'BGRA' buffer and
// writes its pixels (top row first, bytes B, G, R, A) to the file named by
// the first argument. Script lines: "canvas W H", "display W H",
// "pen COLOUR WIDTH", "move X Y", "line X Y", "pass" (incremental),
// "redraw", "undo", "clear".
#include <cstdio>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>

#include "vxrtc/api/pixel_buffer.h"
#include "zorvik/capture/stroker.h"
#include "zorvik/foundation/image_context.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT < script\n", argv[0]);
    return 2;
  }
  CIContext context{nullptr};
  CStroker stroker(false);
  vxrtc::PlatformPixelBuffer* target = nullptr;
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream in(line);
    std::string op;
    long a = 0, b = 0;
    in >> op >> a >> b;
    if (op == "canvas") {
      if (target) target->Release();
      target = vxrtc::PlatformPixelBuffer::Create(vxrtc::kPixelFormatBGRA, static_cast<int>(a), static_cast<int>(b));
      if (!target) return 3;
      for (int row = 0; row < target->height(); ++row) {
        std::memset(target->PlaneData(0) + static_cast<size_t>(row) * target->PlaneStride(0), 0, a * 4);
      }
      stroker.SetParam(nullptr, target, static_cast<int>(a), static_cast<int>(b), true);
    } else if (op == "display") {
      stroker.SetDispSize(static_cast<int>(a), static_cast<int>(b));
    } else if (op == "pen") {
      stroker.SetPen(static_cast<unsigned>(a), static_cast<unsigned>(b));
    } else if (op == "move") {
      stroker.MoveTo(static_cast<int>(a), static_cast<int>(b));
    } else if (op == "line") {
      stroker.LineTo(static_cast<int>(a), static_cast<int>(b));
    } else if (op == "pass" || op == "redraw") {
      stroker.AppendStrokeToPB(&context, op == "redraw");
    } else if (op == "undo") {
      stroker.Undo();
    } else if (op == "clear") {
      stroker.Clear();
    }
  }
  if (!target) return 3;
  FILE* out = std::fopen(argv[1], "wb");
  if (!out) return 4;
  for (int row = 0; row < target->height(); ++row) {
    std::fwrite(target->PlaneData(0) + static_cast<size_t>(row) * target->PlaneStride(0), 1,
                static_cast<size_t>(target->width()) * 4, out);
  }
  std::fclose(out);
  target->Release();
  return 0;
}

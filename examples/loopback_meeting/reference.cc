/*
 * Reads a received Y4M file picture by picture and writes two files that match index for index:
 * the received pictures whose number could be read, and freshly painted patterns of the same
 * numbers. Both outputs have the received file's size, so a pattern painted at another camera size
 * goes through ScaleI420 first. The counts in the result are added to, not reset, and stay partly
 * filled when a later step fails.
 */
#include "examples/loopback_meeting/reference.h"

#include "examples/loopback_meeting/scaler.h"
#include "examples/loopback_meeting/test_pattern.h"
#include "examples/loopback_meeting/y4m_file.h"

namespace loopback_meeting {

namespace {

constexpr int kFileFps = 30;

}  // namespace

bool MakeReference(const std::string& received, int camera_width, int camera_height,
                   const std::string& out_received, const std::string& out_sent, ReferenceResult* result,
                   std::string* error) {
  Y4mReader in(received);
  if (!in.ok()) {
    *error = in.error();
    return false;
  }
  Y4mWriter kept(out_received, in.width(), in.height(), kFileFps);
  Y4mWriter sent(out_sent, in.width(), in.height(), kFileFps);
  if (!kept.ok() || !sent.ok()) {
    *error = "cannot write " + out_received + " or " + out_sent;
    return false;
  }
  I420Picture picture;
  while (in.Next(&picture)) {
    ++result->frames;
    const int n = ReadFrameNumber(picture.y.data(), picture.width, picture.width, picture.height);
    // An unreadable picture counts in frames but goes into neither file, which keeps the two
    // outputs aligned.
    if (n < 0) continue;
    I420Picture reference = PaintPattern(camera_width, camera_height, static_cast<uint32_t>(n));
    if (camera_width != in.width() || camera_height != in.height()) {
      I420Picture scaled;
      scaled.width = in.width();
      scaled.height = in.height();
      const int cw = (camera_width + 1) / 2;
      if (!ScaleI420(reference.y.data(), camera_width, reference.u.data(), cw, reference.v.data(), cw,
                     camera_width, camera_height, &scaled)) {
        *error = "cannot scale the pattern";
        return false;
      }
      reference = std::move(scaled);
    }
    if (!kept.Write(picture) || !sent.Write(reference)) {
      *error = "cannot write the paired pictures";
      return false;
    }
    ++result->paired;
  }
  // Next also returns false at a clean end of file; the error text tells the two apart.
  if (!in.error().empty()) {
    *error = received + ": " + in.error();
    return false;
  }
  return true;
}

}  // namespace loopback_meeting

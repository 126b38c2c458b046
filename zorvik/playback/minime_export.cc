// The live transcoder's factories.
#include <unistd.h>

#include <cwchar>
#include <new>
#include <string>

#include "zorvik/foundation/kernel_log.h"
#include "zorvik/foundation/log_format.h"
#include "zorvik/foundation/threader.h"
#include "zorvik/playback/minime_imp.h"

using zorvik::CMinime;
using zorvik::dprintf;

namespace {

// Used by MakeShadowMe, whose callers are given no input size; CreateMinime passes its caller's
// own width and height instead.
constexpr unsigned kAssumedInWidth = 1280;
constexpr unsigned kAssumedInHeight = 720;

// A failed ShadowMe leaves no unfinished file behind.
void RemoveOutput(const wchar_t* path) {
  // UTF-8 needs at most four bytes a character, so a path of 10 wide characters gets 41 bytes, the
  // last for the terminator.
  std::string narrow(4 * std::wcslen(path) + 1, '\0');
  const size_t length = zorvik::WideToUtf8(path, &narrow[0], narrow.size());
  // The buffer is cut to the length the conversion reports; at 0 the string is empty and nothing
  // is unlinked.
  narrow.resize(length);
  if (!narrow.empty() && unlink(narrow.c_str()) == 0) {
    dprintf("[CMinime] removed the unfinished output file\n");
  }
}

// Returns either a fully built object or null. outFilename must not be null, since RemoveOutput
// measures it on the failure path; both factories check this first.
zorvik::IShadowMe* MakeShadowMe(unsigned outWidth, unsigned outHeight, unsigned kbps, unsigned channels,
                                void* manager, wchar_t* outFilename, bool preferHardware, zorvik::EMinimeMode mode,
                                const char* failure) {
  // A constructor has no return value, so it reports through this flag. It starts out false, and a
  // non-null object alone does not mean a usable one.
  bool ok = false;
  CMinime* minime = new (std::nothrow) CMinime(kAssumedInWidth, kAssumedInHeight, outWidth, outHeight, kbps, manager,
                                               preferHardware, outFilename, mode, channels, &ok);
  if (minime && ok) return minime;
  dprintf("%s", failure);
  if (minime) {
    // Asked before the close, because the object is not touched again after CloseShadowMe. The
    // destructor is private, so closing is the way to give the object up here.
    const bool madeFile = minime->MadeOutputFile();
    minime->CloseShadowMe();
    // Removal waits until the close is done, and happens only if the generator was reached. A
    // failure before that point leaves alone a file that already stood at this path.
    if (madeFile) RemoveOutput(outFilename);
  }
  return nullptr;
}

}  // namespace

ZORVIK_EXPORT zorvik::IShadowMe* CreateShadowMe(unsigned outWidth, unsigned outHeight, unsigned kbps, bool hasVideo,
                                                bool hasAudio, void* manager, wchar_t* outFilename) {
  const uint64_t start = zorvik::MonotonicMs();
  dprintf("[CMinime] [CreateShadowMe] >> uOutW:%u, uOutH:%u, uOutBitrate:%u, bHasVideo:%d, bHasAudio:%u, "
          "pManager:%p, pwOutFilename:%p\n",
          outWidth, outHeight, kbps, hasVideo, static_cast<unsigned>(hasAudio), manager,
          static_cast<void*>(outFilename));
  zorvik::IShadowMe* result = nullptr;
  if (!outFilename) {
    dprintf("[CMinime] [CreateShadowMe] error - null pwOutFilename\n");
  } else {
    // This form takes no channel count or hardware choice, so two channels and preferred hardware
    // are passed.
    result = MakeShadowMe(outWidth, outHeight, kbps, 2, manager, outFilename, true, zorvik::MINIME_MODE_SHADOWME,
                          "[CMinime] [CreateShadowMe] error - cannot create and init ShadowMe\n");
  }
  dprintf("[CMinime] [CreateShadowMe] << %u ms\n", static_cast<unsigned>(zorvik::MonotonicMs() - start));
  return result;
}

ZORVIK_EXPORT zorvik::IShadowMe* CreateShadowMe2(unsigned outWidth, unsigned outHeight, unsigned kbps,
                                                 unsigned channels, bool hasVideo, bool hasAudio, void* manager1,
                                                 void* manager2, wchar_t* outFilename, bool preferHardware) {
  const uint64_t start = zorvik::MonotonicMs();
  dprintf("[CMinime] [CreateShadowMe2] >> uOutW:%u, uOutH:%u, uOutBitrate:%u, bHasVideo:%d, bHasAudio:%u, "
          "pManager1:%p, pManager2:%p, pwOutFilename:%p, bPreferHW:%d\n",
          outWidth, outHeight, kbps, hasVideo, static_cast<unsigned>(hasAudio), manager1, manager2,
          static_cast<void*>(outFilename), preferHardware);
  zorvik::IShadowMe* result = nullptr;
  if (!outFilename) {
    dprintf("[CMinime] [CreateShadowMe2] [CMinime] error - NULL pwOutFilename\n");
  } else {
    // The second manager counts only when the first is null. With both given, the first is passed
    // in the plain mode; with neither, null is passed, also in the plain mode.
    const bool secondOnly = !manager1 && manager2;
    result = MakeShadowMe(outWidth, outHeight, kbps, channels, secondOnly ? manager2 : manager1, outFilename,
                          preferHardware,
                          secondOnly ? zorvik::MINIME_MODE_SHADOWME_SECOND_MANAGER : zorvik::MINIME_MODE_SHADOWME,
                          "[CMinime] [CreateShadowMe2] error - Cannot create and init ShadowMe\n");
  }
  dprintf("[CMinime] [CreateShadowMe2] << %u ms\n", static_cast<unsigned>(zorvik::MonotonicMs() - start));
  return result;
}

zorvik::IMinime* CreateMinime(unsigned inWidth, unsigned inHeight, unsigned outWidth, unsigned outHeight,
                              unsigned kbps, void* manager, bool preferHardware) {
  const uint64_t start = zorvik::MonotonicMs();
  dprintf("[CMinime] [CreateMinime] >> (uInW:%u, uInH:%u, uOutW:%u, uOutH:%u, uBitrate:%u, pManager:%p, "
          "bPreferHW:%d)\n",
          inWidth, inHeight, outWidth, outHeight, kbps, manager, preferHardware);
  bool ok = false;
  // This mode gets a null output name, as no file is named at creation, and two channels.
  CMinime* minime = new (std::nothrow) CMinime(inWidth, inHeight, outWidth, outHeight, kbps, manager, preferHardware,
                                               nullptr, zorvik::MINIME_MODE_SHRINK, 2, &ok);
  // A failed allocation skips this block and its null is returned as it is. An object that was
  // built but failed is closed and replaced by null, so the caller gets a ready object or nothing.
  if (minime && !ok) {
    dprintf("[CMinime] [CreateMinime] - error - cannot create and init Minime!\n");
    minime->CLoseMinime();
    minime = nullptr;
  }
  dprintf("[CMinime] [CreateMinime] << %u ms\n", static_cast<unsigned>(zorvik::MonotonicMs() - start));
  return minime;
}

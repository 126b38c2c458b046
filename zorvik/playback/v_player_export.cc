// The kernel's recording-set player factory.
#include <new>

#include "zorvik/foundation/kernel_log.h"
#include "zorvik/foundation/threader.h"
#include "zorvik/playback/v_player.h"

// Returns null when memory runs out or the constructor does not finish.
ZORVIK_EXPORT zorvik::IvPlayer* CreateVPlayer() {
  const uint64_t start = zorvik::MonotonicMs();
  zorvik::dprintf("[CreateVPlayer] >>\n");
  bool ok = false;
  zorvik::CvPlayer::DecoderFactory factory = [](zorvik::PlayerEventCallback event, void* context) {
    zorvik::SAudioDescriptor descriptor = zorvik::kDefaultAudioDescriptor;
    // No frame callback: the context only carries the event callback's.
    zorvik::IWiShow* decoder = CreateWiShow(nullptr, 1, 27, &descriptor, nullptr, context, nullptr, nullptr, false,
                                            false);
    // Set while the constructor is still running the factory, so the callback is in place before
    // the split thread starts.
    if (decoder) decoder->SetWiShowOption(zorvik::kWiShowOptionEventCallback, reinterpret_cast<void*>(event));
    return decoder;
  };
  zorvik::CvPlayer* player = new (std::nothrow) zorvik::CvPlayer(&ok, factory);
  if (player && !ok) {
    // The destructor is private, so a half-built player is released this way too; that also closes
    // a decoder whose player got no thread.
    player->ReleaseVPlayer();
    player = nullptr;
  }
  zorvik::dprintf("[CreateVPlayer] << %u ms\n", static_cast<unsigned>(zorvik::MonotonicMs() - start));
  return player;
}

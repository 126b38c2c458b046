// The kernel's network player and segment remuxer factories.
#include <new>

#include "zorvik/foundation/export.h"
#include "zorvik/foundation/kernel_log.h"
#include "zorvik/foundation/threader.h"
#include "zorvik/playback/n_player.h"

using zorvik::CnPlayer;

// p and q are captured by value and handed to CreateWiShow unchanged whenever the player calls the
// factory. A null decoder is returned as it is, without the event option being set.
ZORVIK_EXPORT zorvik::IvPlayer* CreateNPlayerWithEVR(void* p, void* q) {
  uint64_t start = zorvik::MonotonicMs();
  zorvik::dprintf("[CreateNPlayerWithEVR] >>\n");
  bool ok = false;
  CnPlayer::DecoderFactory factory = [p, q](zorvik::WiShowFrameCallback frame, zorvik::PlayerEventCallback event,
                                            void* context) -> zorvik::IWiShow* {
    zorvik::SAudioDescriptor descriptor = zorvik::kDefaultAudioDescriptor;
    zorvik::IWiShow* decoder = CreateWiShow(nullptr, 1, 27, &descriptor, frame, context, p, q, false, true);
    if (decoder) decoder->SetWiShowOption(zorvik::kWiShowOptionEventCallback, reinterpret_cast<void*>(event));
    return decoder;
  };
  CnPlayer* player = new (std::nothrow) CnPlayer(&ok, factory);
  // ok is how the constructor reports success, and the nothrow new can give null. Either failure
  // ends as a null return, so a caller that gets a pointer has a fully constructed player.
  if (player && !ok) {
    player->ReleaseVPlayer();
    player = nullptr;
  }
  zorvik::dprintf("[CreateNPlayerWithEVR] << %u ms\n", static_cast<unsigned>(zorvik::MonotonicMs() - start));
  return player;
}

ZORVIK_EXPORT zorvik::IvPlayer* CreateNPlayer() { return CreateNPlayerWithEVR(nullptr, nullptr); }

ZORVIK_EXPORT zorvik::IVODRemux* CreateVODRemuxer() {
  uint64_t start = zorvik::MonotonicMs();
  zorvik::dprintf("[CreateVODRemuxer] >>\n");
  bool ok = false;
  // The remuxer is the same CnPlayer without a decoder factory, returned through its IVODRemux
  // interface. A failed one is therefore given back with ReleaseRemuxer, not ReleaseVPlayer.
  CnPlayer* player = new (std::nothrow) CnPlayer(&ok, nullptr);
  if (player && !ok) {
    player->ReleaseRemuxer();
    player = nullptr;
  }
  zorvik::dprintf("[CreateVODRemuxer] << %u ms\n", static_cast<unsigned>(zorvik::MonotonicMs() - start));
  return player;
}

// Notification ids the kernel's players send through their event callback.
#ifndef ZORVIK_PLAYBACK_PLAYER_NOTIFY_H_
#define ZORVIK_PLAYBACK_PLAYER_NOTIFY_H_

namespace zorvik {

enum EvPlayer_Notify_ID : int {
  // The stream has played to its end; a = 1, b = 0, p = null.
  vPlayer_Notify_End = 0,
};

// (context, id, a, b, p)
typedef void (*PlayerEventCallback)(void* context, EvPlayer_Notify_ID id, unsigned int a, unsigned int b, void* p);

}  // namespace zorvik

#endif  // ZORVIK_PLAYBACK_PLAYER_NOTIFY_H_

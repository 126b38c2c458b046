// The kernel players' interface (IvPlayer), its enums, and the notification
// ids the players and the decoder send through their event callback.
#ifndef ZORVIK_PLAYBACK_PLAYER_NOTIFY_H_
#define ZORVIK_PLAYBACK_PLAYER_NOTIFY_H_

namespace zorvik {

class IQuality;
class IMienly;

enum EvPlayer_Notify_ID : int {
  // Reading failed for good (a = 0), or the stream has played to its end
  // (a = 1); b = 0, p = null.
  vPlayer_Notify_End = 0,
  // Loading succeeded (a = 0, b = 0) or the decoder started (a = 0, b = 1).
  vPlayer_Notify_Start = 1,
  vPlayer_Notify_NotLoaded = 2,
  vPlayer_Notify_MouseWheel = 3,
  vPlayer_Notify_KeyDown = 4,
  vPlayer_Notify_LButtonDown = 5,
  // a = 1 buffering started, 0 ended; a = 2: a switch or reconnection
  // started (b = 1) or ended (b = 0).
  vPlayer_Notify_Buffering = 6,
  vPlayer_Notify_QualityChange = 7,
  // a = 0, b = 40, p = the 40-byte frame record.
  vPlayer_Notify_VideoFrame = 9,
};

enum EvPlayer_FileType : int {
  vPlayer_Type_IndexList = 1,
  vPlayer_Type_RTMP = 2,
  vPlayer_Type_FLV_H = 3,
  vPlayer_Type_TS = 4,
  vPlayer_Type_FLV_HL = 5,
  vPlayer_Type_FLV_L = 6,
  vPlayer_Type_TS_Remux = 7,
};

// 3 and 4 force a stream; any other value leaves the choice to the player.
enum EvPlayerQuality : int {
  vPlayer_Quality_Auto = 0,
  vPlayer_Quality_H = 3,
  vPlayer_Quality_L = 4,
};

// (context, id, a, b, p)
typedef void (*PlayerEventCallback)(void* context, EvPlayer_Notify_ID id, unsigned int a, unsigned int b, void* p);
// The owner's callback; its result is ignored.
typedef int (*PlayerCallback)(void* context, EvPlayer_Notify_ID id, unsigned int a, unsigned int b, void* p);

// Record of notification 9: five 64-bit fields, 32-bit values zero-extended.
struct SvPlayerFrame {
  unsigned long long first;
  unsigned long long pointer;
  unsigned long long second;
  unsigned long long picture;
  long long time;
};
static_assert(sizeof(SvPlayerFrame) == 40, "five 64-bit fields");

// Slot order is fixed: the viewer module calls these by slot. An object is
// given up with ReleaseVPlayer.
class IvPlayer {
 public:
  virtual void SetCallback(PlayerCallback callback, void* context) = 0;
  virtual void SetTarnRtmp(void*) = 0;
  virtual void* GetVideoWindow() = 0;
  virtual long long GetDuration() = 0;
  virtual long long GetPosition() = 0;
  virtual bool SeekToTime(long long time) = 0;
  virtual long SeekToIndex(int index) = 0;
  virtual void FeedNStream(unsigned char* data, unsigned int size) = 0;
  virtual bool EnableNStream(bool enable, EvPlayer_FileType kind) = 0;
  virtual bool PlayVideo(wchar_t* list, EvPlayer_FileType kind, wchar_t* second, unsigned int startIndex) = 0;
  virtual bool SetQuality(EvPlayerQuality quality) = 0;
  virtual void SetMienly(IMienly*, unsigned int, unsigned int) = 0;
  virtual bool Snapshot(wchar_t* path) = 0;
  virtual bool SetProxy(char* host, unsigned int port, char* user, char* password) = 0;
  virtual void Pause() = 0;
  virtual void Resume() = 0;
  virtual void Stop() = 0;
  virtual void ReleaseVPlayer() = 0;
  virtual void SetQualityMonitor(IQuality*) = 0;
  virtual void Mute() = 0;
  virtual void Unmute() = 0;
  virtual bool IsMute() = 0;

 protected:
  ~IvPlayer() = default;
};

}  // namespace zorvik

#endif  // ZORVIK_PLAYBACK_PLAYER_NOTIFY_H_

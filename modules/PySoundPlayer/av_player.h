// The sound player's interfaces and their one implementation, local to this
// module (the kernel has classes of the same names).
#ifndef MODULES_PYSOUNDPLAYER_AV_PLAYER_H_
#define MODULES_PYSOUNDPLAYER_AV_PLAYER_H_

#include <cstdint>
#include <memory>

#include "modules/audio_playback/sound_player.h"

namespace sound_player {

typedef int32_t HRESULT;
constexpr HRESULT S_OK = 0;
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);

class IUnknown {
 public:
  virtual long AddRef() { return 0; }
  virtual long Release() { return 0; }
};

class IPlayer : public IUnknown {
 public:
  virtual HRESULT Initialize() = 0;
  virtual HRESULT Finalize() = 0;
  virtual HRESULT Open(const wchar_t* location) = 0;
  virtual HRESULT Close() = 0;
  virtual HRESULT Play() = 0;
  virtual HRESULT Pause() = 0;
  virtual HRESULT Stop() = 0;
  // Both in 100-nanosecond units.
  virtual HRESULT GetDuration(int64_t* duration) = 0;
  virtual HRESULT GetPosition(int64_t* position) = 0;
  virtual HRESULT Seek(int64_t time) = 0;
  virtual HRESULT Config(unsigned long what, void* in, void* out) = 0;

 protected:
  ~IPlayer() = default;
};

class AVFPlayer : public IPlayer {
 public:
  AVFPlayer() = default;
  virtual ~AVFPlayer() = default;
  AVFPlayer(const AVFPlayer&) = delete;
  AVFPlayer& operator=(const AVFPlayer&) = delete;

  HRESULT Initialize() override { return S_OK; }
  HRESULT Finalize() override { return S_OK; }
  HRESULT Open(const wchar_t* location) override;
  HRESULT Close() override;
  HRESULT Play() override;
  HRESULT Pause() override;
  HRESULT Stop() override;
  HRESULT GetDuration(int64_t* duration) override;
  HRESULT GetPosition(int64_t* position) override;
  HRESULT Seek(int64_t time) override;
  HRESULT Config(unsigned long, void*, void*) override { return S_OK; }
  // End of playback; nothing reports it.
  void OnStop() {}

 private:
  std::unique_ptr<audio_playback::SoundPlayer> m_player;
  void* m_delegate = nullptr;  // stays null: the end of playback is not reported
};

}  // namespace sound_player

#endif  // MODULES_PYSOUNDPLAYER_AV_PLAYER_H_

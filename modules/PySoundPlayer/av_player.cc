#include "modules/PySoundPlayer/av_player.h"

#include <string>

#include "modules/audio_playback/file_location.h"
#include "modules/audio_playback/log_line.h"
#include "modules/common/string_convert.h"

namespace sound_player {
namespace {

constexpr double kUnitsPerSecond = 10000000.0;

}  // namespace

HRESULT AVFPlayer::Open(const wchar_t* location) {
  // The earlier sound stops and goes before the new one loads.
  m_player.reset();
  std::string url = audio_playback::FileUrlOf(convertWideCharStringToCppStdString(location));
  std::string error;
  m_player = audio_playback::SoundPlayer::Load(url, &error);
  if (!m_player) {
    audio_playback::LogLine("[AVFPlayer] Open: cannot load %s: %s", url.c_str(), error.c_str());
    return E_FAIL;
  }
  return Play();
}

HRESULT AVFPlayer::Close() { return Stop(); }

HRESULT AVFPlayer::Stop() {
  if (m_player) m_player->Stop();
  return S_OK;
}

HRESULT AVFPlayer::Play() {
  if (m_player && !m_player->Play()) audio_playback::LogLine("[AVFPlayer] Play: no sound output");
  return S_OK;
}

HRESULT AVFPlayer::Pause() {
  if (m_player) m_player->Pause();
  return S_OK;
}

HRESULT AVFPlayer::GetDuration(int64_t* duration) {
  *duration = m_player ? static_cast<int64_t>(m_player->duration() * kUnitsPerSecond) : 0;
  return S_OK;
}

HRESULT AVFPlayer::GetPosition(int64_t* position) {
  *position = m_player ? static_cast<int64_t>(m_player->current_time() * kUnitsPerSecond) : 0;
  return S_OK;
}

HRESULT AVFPlayer::Seek(int64_t time) {
  float seconds = static_cast<float>(time) / 10000000.0f;
  if (m_player && !m_player->PlayAtTime(static_cast<double>(seconds))) {
    audio_playback::LogLine("[AVFPlayer] Seek: cannot play at %f", static_cast<double>(seconds));
  }
  return S_OK;
}

}  // namespace sound_player

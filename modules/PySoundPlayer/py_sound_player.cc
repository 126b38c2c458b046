#include "modules/PySoundPlayer/py_sound_player.h"

PySoundPlayer::PySoundPlayer() : m_player(new sound_player::AVFPlayer) { m_player->Initialize(); }

PySoundPlayer::~PySoundPlayer() {
  // For good: an entry waiting meanwhile is turned away, never let in.
  m_calls->End();
  PyAutoUnlock unlock;
  m_player->Finalize();
  delete m_player;
}

bool PySoundPlayer::Open(const wchar_t* location) {
  // The audio player goes: no other entry may be using it.
  CallGate::Closed closed(*m_calls);
  return m_player->Open(location) >= 0;
}

bool PySoundPlayer::Close() {
  m_playing = false;
  return m_player->Close() >= 0;
}

bool PySoundPlayer::Play() {
  m_playing = true;
  return m_player->Play() >= 0;
}

bool PySoundPlayer::Pause() {
  m_playing = false;
  return m_player->Pause() >= 0;
}

long long PySoundPlayer::GetCurrentPosition() {
  int64_t position = 0;
  m_player->GetPosition(&position);
  return position;
}

long long PySoundPlayer::GetDuration() {
  int64_t duration = 0;
  m_player->GetDuration(&duration);
  return duration;
}

int PySoundPlayer::PlayAtTime(long long time) { return m_player->Seek(time) >= 0 ? 1 : 0; }

int PySoundPlayer::SetSpeaker(const wchar_t* unique_id) {
  m_player->Config(0, const_cast<wchar_t*>(unique_id), nullptr);
  return 1;
}

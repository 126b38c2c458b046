// The kernel's recording set: base.264 (main H.264, Annex-B), base.aac (ADTS
// frames and 13-byte silence frames) and base.idx (16-byte little-endian
// entries {int32 kind, uint32 size, int64 time}), written side by side by the
// encoding hub, with the hub's time line that re-bases audio and video onto
// one zero point.
#ifndef ZORVIK_CAPTURE_RECORDING_SET_H_
#define ZORVIK_CAPTURE_RECORDING_SET_H_

#include <cstdint>
#include <cstdio>
#include <string>

#include "modules/gfxsupport/kcritsec.h"

namespace zorvik {

constexpr int64_t kVideoOutputStart = 30000;
constexpr int64_t kAudioOutputStart = 200000;
constexpr unsigned kSilenceFrameBytes = 13;

// Index kinds this writer stores (2, low video, is read but never written).
enum ESetEntryKind : int32_t { kSetMainVideo = 0, kSetAudio = 1, kSetOtherAudio = 3 };

// Which file of the set failed; the notify argument of the hub's id 0.
enum ESetFile : int { kSetNoFailure = -1, kSetIndex = 0, kSetVideo = 1, kSetAudioFile = 2 };

// The silence frame for 44100 or 48000 Hz, null for any other rate.
const unsigned char* SilenceFrame(unsigned rate);

// False, logged, when the name's UTF-8 form does not fit a path.
bool RecordingSetNameFits(const wchar_t* name);

// Not thread-safe by itself: every call is made with Lock() held (the hub's
// file mutex), so a unit's data and its entry are written together.
class CRecordingSet {
 public:
  CRecordingSet() = default;
  ~CRecordingSet();
  CRecordingSet(const CRecordingSet&) = delete;
  CRecordingSet& operator=(const CRecordingSet&) = delete;

  KCritSec& Lock() { return m_lock; }

  // Resets the time line and, for a non-empty name, creates the three files.
  // Returns the first of index, video, audio that could not be created.
  ESetFile Create(const wchar_t* name);
  // Fills silence up to the last video time (rate 0: no audio source), closes
  // the files and clears the name.
  void Close(unsigned rate);
  // Closes the files after a write failure; the name stays.
  void CloseFiles();

  const std::wstring& Name() const { return m_name; }
  // A name kept for the next Create.
  void SetName(const wchar_t* name) { m_name = name ? name : L""; }
  bool HasFiles() const { return m_video || m_audio || m_index; }

  // Re-bases a video unit's time into *outPts; the main stream (low false)
  // is also stored. label names the stream in log lines.
  ESetFile StoreVideo(bool low, const char* label, const unsigned char* data, uint32_t size, int64_t inPts,
                      int64_t* outPts);
  // Re-bases and stores an audio frame; the first frame after Create is
  // preceded by silence up to the last video time. rate 0: no audio source.
  ESetFile StoreAudio(ESetEntryKind kind, unsigned rate, const unsigned char* data, uint32_t size, int64_t inPts,
                      int64_t* outPts);

  // Whether a main-stream unit or an audio frame fixed the bases since Create.
  bool HasTimeLine() const { return m_llVideoBase >= 0 || m_llAudioBase >= 0; }
  int64_t HighestVideo() const { return m_llHighestVideo; }
  int64_t HighestAudio() const { return m_llHighestAudio; }

 private:
  void ResetTimeLine();
  // Silence frames after the highest audio time, up to the highest video
  // time and below limit.
  void AddSilence(unsigned rate, int64_t limit);
  bool WriteEntry(int32_t kind, uint32_t size, int64_t pts);

  KCritSec m_lock;
  std::wstring m_name;
  FILE* m_video = nullptr;
  FILE* m_audio = nullptr;
  FILE* m_index = nullptr;
  int64_t m_llVideoBase = -1;
  int64_t m_llAudioBase = -1;
  int64_t m_llHighestVideo = -1;
  int64_t m_llHighestAudio = -1;
};

}  // namespace zorvik

#endif  // ZORVIK_CAPTURE_RECORDING_SET_H_

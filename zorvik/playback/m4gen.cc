#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <new>

#include "modules/gfxsupport/kevent.h"
#include "modules/gfxsupport/mac_util.h"
#include "modules/gfxsupport/win32_shims.h"
#include "zorvik/foundation/kernel_log.h"
#include "zorvik/playback/clip_probe.h"
#include "zorvik/playback/m4gen_imp.h"

namespace zorvik {

namespace {

constexpr size_t kReadBufferSize = 1048576;
constexpr uint32_t kParaSetBytes = 256;
// An index entry larger than this is taken as damage, not as a frame.
constexpr uint32_t kMaxUnitBytes = 64u * 1024 * 1024;

// One name of a narrow list as UTF-8; false for a malformed sequence.
bool DecodeUtf8(const char* text, std::wstring* out) {
  const auto* p = reinterpret_cast<const unsigned char*>(text);
  while (*p) {
    uint32_t c = *p++;
    int extra = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : -1;
    if (extra < 0) return false;
    c &= extra == 0 ? 0x7F : 0x3F >> extra;
    for (int i = 0; i < extra; ++i) {
      if ((*p & 0xC0) != 0x80) return false;
      c = (c << 6) | (*p++ & 0x3F);
    }
    static const uint32_t kMinimum[4] = {0, 0x80, 0x800, 0x10000};
    if (c < kMinimum[extra] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
    out->push_back(static_cast<wchar_t>(c));
  }
  return true;
}

FILE* OpenWide(const std::wstring& path, const char* mode) {
  MacUtil::Utf8 name(path.c_str());
  return static_cast<char*>(name) ? fopen(name, mode) : nullptr;
}

}  // namespace

CM4Gen::CM4Gen() = default;

CM4Gen::~CM4Gen() {
  uint32_t running = kRunning;
  m_uState.compare_exchange_strong(running, kCancelRequested);
  JoinThread();
}

bool CM4Gen::Construct() {
  m_pM4Mgr.reset(new (std::nothrow) CM4Mgr);
  if (!m_pM4Mgr) return false;
  try {
    m_readBuffer.resize(kReadBufferSize);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

bool CM4Gen::StartThread(unsigned long (*entry)(void*)) {
  m_bThreadRunning = true;
  m_hThread = vesk::CreateThread(nullptr, 0, entry, this, 0, nullptr);
  if (!m_hThread) m_bThreadRunning = false;
  return m_hThread != nullptr;
}

void CM4Gen::JoinThread() {
  if (!m_hThread) return;
  vesk::WaitForSingleObject(m_hThread, KEvent::kInfinite);
  vesk::CloseHandle(m_hThread);
  m_hThread = nullptr;
}

void CM4Gen::SendEvent(EM4GenEvent event, uint32_t value) {
  M4GenCallback callback;
  void* context;
  {
    std::lock_guard<std::mutex> lock(m_callbackLock);
    callback = m_pCallback;
    context = m_pContext;
  }
  if (callback) callback(context, event, value);
}

void CM4Gen::SetCallbackFunc(void* context, M4GenCallback callback) {
  std::lock_guard<std::mutex> lock(m_callbackLock);
  m_pCallback = callback;
  m_pContext = context;
}

bool CM4Gen::SetInputFilenames(char* list) {
  if (!list) return SetInputFilenames(static_cast<wchar_t*>(nullptr));
  std::wstring wide;
  for (const char* name = list; *name; name += strlen(name) + 1) {
    if (!DecodeUtf8(name, &wide)) {
      dprintf("[CM4Gen] Error! input list is not UTF-8\n");
      return false;
    }
    wide.push_back(L'\0');
  }
  wide.push_back(L'\0');
  IM4Gen* self = this;
  return self->SetInputFilenames(&wide[0]);
}

bool CM4Gen::SetInputFilenames(wchar_t* list) {
  if (m_uState != kStopped || !list) return false;
  dprintf("[CM4Gen] SetInputFilenames in\n");
  m_inputs.clear();
  bool ok = true;
  bool haveFormat = false;
  SVideoDescriptor firstVideo{};
  SAudioDescriptor firstAudio{};
  for (const wchar_t* name = list; *name; name += wcslen(name) + 1) {
    dprintf(L"[CM4Gen] SetInputFilenames got %s\n", name);
    m_inputs.emplace_back(name);
    SVideoDescriptor video{};
    SAudioDescriptor audio{};
    if (!QueryClipFormat(name, &video, &audio)) {
      dprintf("[CM4Gen] Error! cannot get AV format\n");
      ok = false;
      continue;
    }
    if (!haveFormat) {
      haveFormat = true;
      firstVideo = video;
      firstAudio = audio;
      continue;
    }
    if (video.uWidth != firstVideo.uWidth || video.uHeight != firstVideo.uHeight ||
        audio.uSampleRate != firstAudio.uSampleRate || audio.uChannels != firstAudio.uChannels ||
        audio.uBitsPerSample != firstAudio.uBitsPerSample) {
      dprintf(L"[CM4Gen] Warning! Format changed in %s\n", name);
      ok = false;
    }
  }
  m_uInputCount = static_cast<uint32_t>(m_inputs.size());
  if (haveFormat && m_pM4Mgr) {
    const M4MgrVideoInfo video{1, firstVideo.uWidth, firstVideo.uHeight};
    const M4MgrAudioInfo audio{1, firstAudio.uSampleRate, firstAudio.uChannels, firstAudio.uBitsPerSample};
    m_pM4Mgr->SetVideoFormat(&video);
    m_pM4Mgr->SetAudioFormat(&audio);
  }
  return ok;
}

bool CM4Gen::SetOutputFilename(wchar_t* path) {
  MacUtil::Utf8 text(path);
  dprintf("[CM4Gen] SetOutputFilename in %s\n", static_cast<char*>(text) ? static_cast<char*>(text) : "NULL");
  if (!path) return false;
  if (m_uState != kStopped) {
    dprintf("[CM4Gen] Warning! SetOutputFilename in non-stopped state\n");
    return false;
  }
  m_output = path;
  m_bHasOutput = true;
  return true;
}

bool CM4Gen::SetMetaData(wchar_t* path) {
  return PassMetaData(path, kStopped, "[CM4Gen::SetMetaData] >> Error - wrong state: %d, return false;\n",
                      "[CM4Gen::SetMetaData] >> path:%s\n");
}

bool CM4Gen::PassMetaData(wchar_t* path, uint32_t wanted, const char* wrongState, const char* accepted) {
  const uint32_t state = m_uState;
  if (state != wanted) {
    dprintf(wrongState, static_cast<int>(state));
    return false;
  }
  MacUtil::Utf8 text(path);
  dprintf(accepted, static_cast<char*>(text) ? static_cast<char*>(text) : "NULL");
  std::lock_guard<std::mutex> lock(m_writerLock);
  return m_pM4Mgr && m_pM4Mgr->SetMetaData(path);
}

bool CM4Gen::StartMuxing() {
  dprintf("[CM4Gen::StartMuxing] in\n");
  bool started = false;
  if (m_uState == kStopped) {
    // A finished earlier run's thread is gone by now; take its handle back.
    JoinThread();
    m_uState = kRunning;
    started = StartThread(&CM4Gen::MuxingThread);
    if (!started) m_uState = kStopped;
  }
  dprintf("[CM4Gen::StartMuxing] out\n");
  return started;
}

void CM4Gen::CancelMuxing() {
  dprintf("[Cm4Gen] CancelMuxing in\n");
  uint32_t running = kRunning;
  m_uState.compare_exchange_strong(running, kCancelRequested);
  dprintf("[Cm4Gen] CancelMuxing out\n");
}

unsigned CM4Gen::GetProgress() { return m_uProgress; }

void CM4Gen::ReleaseM4Gen() { delete this; }

unsigned long CM4Gen::MuxingThread(void* self) {
  static_cast<CM4Gen*>(self)->DoMuxing();
  return 0;
}

void CM4Gen::UpdateProgress() {
  ++m_uProcessed;
  const uint32_t total = m_uVideoCount + m_uAudioCount;
  if (m_uState != kRunning || total == 0) return;
  const uint32_t progress = static_cast<uint32_t>(static_cast<uint64_t>(m_uProcessed) * 100 / total);
  if (progress == m_uProgress) return;
  m_uProgress = progress;
  SendEvent(M4GEN_EVENT_PROGRESS, progress);
}

bool CM4Gen::MuxPass(int track, const SIndexEntry* entries, unsigned count, FILE* file, bool* readFailed) {
  const int32_t kind = track == kM4TrackVideo ? kIndexVideo : kIndexAudio;
  for (unsigned i = 0; i < count; ++i) {
    if (entries[i].kind != kind) continue;
    if (m_uState != kRunning) {
      dprintf(track == kM4TrackVideo ? "[CM4Gen] warning! user abort detected when muxing video\n"
                                     : "[CM4Gen] warning! user abort detected when muxing audio\n");
      return false;
    }
    const uint32_t size = entries[i].size;
    bool read = size > 0 && size <= kMaxUnitBytes;
    if (read && m_readBuffer.size() < size) {
      try {
        m_readBuffer.resize(size);
      } catch (const std::bad_alloc&) {
        read = false;
      }
    }
    read = read && fread(m_readBuffer.data(), 1, size, file) == size;
    if (!read) {
      *readFailed = true;
      return true;
    }
    m_pM4Mgr->InsertFrame(track, m_readBuffer.data(), size, entries[i].pts);
    UpdateProgress();
  }
  return true;
}

bool CM4Gen::MuxSet(size_t number, bool* skipped) {
  const std::wstring& name = m_inputs[number];
  SIndexEntry* raw = nullptr;
  const unsigned count = ReadIndexFile(const_cast<wchar_t*>(name.c_str()), &raw, nullptr, nullptr, nullptr, nullptr);
  std::unique_ptr<SIndexEntry[]> entries(raw);
  MacUtil::Utf8 utf8Name(name.c_str());
  const char* printable = static_cast<char*>(utf8Name) ? static_cast<char*>(utf8Name) : "";
  auto skip = [&]() {
    *skipped = true;
    SendEvent(M4GEN_EVENT_ERROR, static_cast<uint32_t>(number));
    return true;
  };
  if (count == 0) {
    dprintf("[CM4Gen] Warning! cannot read index file %s\n", printable);
    return skip();
  }
  dprintf("[CM4Gen][DoMuxing] Processing video file:%s\n", printable);
  File video(OpenWide(name + L".264", "rb"));
  if (!video) {
    dprintf(L"[CM4Gen] Warning! cannot open video file %ls\n", (name + L".264").c_str());
    return skip();
  }
  dprintf("[CM4Gen][DoMuxing] Processing audio file:%s\n", printable);
  File audio(OpenWide(name + L".aac", "rb"));
  if (!audio) {
    dprintf(L"[CM4Gen] Warning! cannot open audio file %ls\n", (name + L".aac").c_str());
    return skip();
  }
  uint8_t header[kParaSetBytes];
  const size_t headerRead = fread(header, 1, sizeof(header), video.get());
  if (headerRead < sizeof(header)) {
    dprintf("[CM4Gen] Warning! cannot read enough video size for video header (%d)\n", static_cast<int>(headerRead));
    return skip();
  }
  m_pM4Mgr->SetParaSets(header, sizeof(header));
  rewind(video.get());

  bool videoFailed = false, audioFailed = false;
  m_pM4Mgr->BeginInsertFrame(kM4TrackVideo, true);
  const bool videoGoes = MuxPass(kM4TrackVideo, entries.get(), count, video.get(), &videoFailed);
  m_pM4Mgr->EndInsertFrame(kM4TrackVideo);
  if (videoFailed) {
    dprintf("[CM4Gen] Warning! cannot read video %s\n", printable);
    *skipped = true;
  }
  if (!videoGoes) return false;
  m_pM4Mgr->BeginInsertFrame(kM4TrackAudio, true);
  const bool audioGoes = MuxPass(kM4TrackAudio, entries.get(), count, audio.get(), &audioFailed);
  m_pM4Mgr->EndInsertFrame(kM4TrackAudio);
  m_pM4Mgr->EndInsertFrame(-1);
  if (audioFailed) {
    dprintf("[CM4Gen] Warning! cannot read audio %s\n", printable);
    skip();
  }
  return audioGoes;
}

void CM4Gen::DoMuxing() {
  if (!m_bHasOutput || !m_pM4Mgr) {
    dprintf("[CM4Gen][DoMuxing] M4Mgr does not exist!\n");
    m_uState = kStopped;
    return;
  }
  bool finished = false, cancelled = false, skipped = false;
  File output(OpenWide(m_output, "wb"));
  MacUtil::Utf8 outputName(m_output.c_str());
  const char* printableOutput = static_cast<char*>(outputName) ? static_cast<char*>(outputName) : "";
  if (!output) {
    dprintf("[CM4Gen] Error! cannot create output mp4 file\n");
  } else {
    m_pM4Mgr->SetSegmentCount(m_uInputCount);
    m_pM4Mgr->SetFileHandle(output.get());
    m_pM4Mgr->InitHeader();
    m_uProcessed = m_uTotal = m_uLowCount = m_uVideoCount = m_uAudioCount = 0;
    for (const std::wstring& name : m_inputs) {
      SIndexEntry* raw = nullptr;
      long long duration = 0;
      m_uTotal += ReadIndexFile(const_cast<wchar_t*>(name.c_str()), &raw, &duration, &m_uLowCount, &m_uVideoCount,
                                &m_uAudioCount);
      delete[] raw;
    }
    dprintf("[DoMuxing] TotalCount = %u , 26kCount = %u , 264Count = %u , AACCount = %u\n", m_uTotal, m_uLowCount,
            m_uVideoCount, m_uAudioCount);
    m_pM4Mgr->SetTotalSampleCount(m_uVideoCount, m_uAudioCount);
    bool writeFailed = false;
    for (size_t i = 0; i < m_inputs.size(); ++i) {
      if (!MuxSet(i, &skipped)) {
        cancelled = true;
        break;
      }
      if (HandleWriteFileError()) {
        writeFailed = true;
        break;
      }
    }
    if (!cancelled && !writeFailed) finished = m_pM4Mgr->Finish() && !HandleWriteFileError();
  }
  const bool opened = output != nullptr;
  if (output && fclose(output.release()) != 0) finished = false;
  if (!finished) {
    dprintf("[CM4Gen][DoMuxing] Bad MP4 file! Delete it!, output filename:%s\n", printableOutput);
    // A path that could not be opened is not ours to delete.
    if (opened && static_cast<char*>(outputName)) unlink(outputName);
    if (cancelled) {
      m_output.clear();
      m_bHasOutput = false;
      m_inputs.clear();
    }
  }
  m_pM4Mgr.reset();
  if (cancelled) {
    SendEvent(M4GEN_EVENT_CANCELLED, 0);
  } else if (!finished) {
    dprintf("[CM4Gen::DoMuxing] Error - M4GEN_EVENT_COMPLETED_WITH_ERROR: error code:0x%x\n", 3);
    SendEvent(M4GEN_EVENT_COMPLETED_WITH_ERROR, 0);
  } else {
    SendEvent(skipped ? M4GEN_EVENT_COMPLETED_WITH_SKIPS : M4GEN_EVENT_COMPLETED, 0);
  }
  m_uState = kStopped;
}

}  // namespace zorvik

zorvik::IM4Gen* CreateM4Gen() {
  zorvik::dprintf("[CreateM4Gen] >>\n");
  const auto start = std::chrono::steady_clock::now();
  auto* generator = new (std::nothrow) zorvik::CM4Gen;
  if (generator && !generator->Construct()) {
    generator->ReleaseM4Gen();
    generator = nullptr;
  }
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  zorvik::dprintf("[CreateM4Gen] << (%lld ms)\n", static_cast<long long>(ms));
  return generator;
}

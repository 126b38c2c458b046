// The network player as a segment remuxer: the TS files named in a folder's
// list file are read one at a time into the file ring, demultiplexed in
// remux mode and fed with continuous times to a live MP4 generator.
#include <cstdio>
#include <cstring>
#include <new>

#include "zorvik/foundation/kernel_log.h"
#include "zorvik/foundation/threader.h"
#include "zorvik/playback/flv_tags.h"
#include "zorvik/playback/n_player.h"
#include "zorvik/playback/remux_list.h"

namespace zorvik {

namespace {

constexpr size_t kMaxListPathBytes = 1024;
// A list of this many bytes names far more segments than any webinar has.
constexpr long kMaxListFileSize = 16 * 1024 * 1024;

struct FileCloser {
  void operator()(FILE* file) const {
    if (file) fclose(file);
  }
};
using UniqueFile = std::unique_ptr<FILE, FileCloser>;

// Appends the whole file to text. fread returns 0 at the end of the file and on an error alike, so
// ferror decides the result. On false, text may already hold part of the list and must not be
// parsed.
bool ReadListFile(FILE* file, std::string* text) {
  char chunk[4096];
  size_t got;
  while ((got = fread(chunk, 1, sizeof(chunk), file)) > 0) {
    // Tested before the append, so text never grows past the limit; a list of exactly 16 MiB still
    // passes.
    if (text->size() + got > static_cast<size_t>(kMaxListFileSize)) return false;
    text->append(chunk, got);
  }
  return !ferror(file);
}

}  // namespace

void CnPlayer::SetRemuxCallback(VODRemuxCallback callback, void* context) {
  // Context first, callback second; RemuxStep loads them in the opposite order. Swapping either
  // pair would let a new callback be called with the old context.
  m_pRemuxContext = context;
  m_pRemuxCallback = callback;
}

// Accepted only in state 0, before StartRemux. A null path takes back an earlier one and makes
// StartRemux skip SetMetaDataLive; an empty but non-null path still counts as given, which is why
// a separate flag is kept.
bool CnPlayer::SetMetaData(wchar_t* path) {
  uint32_t state = m_uRemuxState;
  if (state != 0) {
    dprintf("[CnPlayer::SetMetaData] Error - wrong remux state:%d\n", state);
    return false;
  }
  dprintf("[CnPlayer::SetMetaData] >> metadata path:%s\n", path ? WideToUtf8(path).c_str() : "(null)");
  m_pwMetadataPath.clear();
  m_bHasMetadataPath = path != nullptr;
  if (path) m_pwMetadataPath = path;
  return true;
}

// The context is the player handed to SetCallbackFunc. Skipped units do not stop the work: they
// only set a flag that RemuxLoadedFile looks at after the last file. They are kept out of
// m_eLastM4Event so that they cannot overwrite an error that GeneratorFailure has yet to see.
bool CnPlayer::OnM4GenEvent(void* context, EM4GenEvent event, uint32_t) {
  auto* self = static_cast<CnPlayer*>(context);
  if (event == M4GEN_EVENT_COMPLETED_WITH_SKIPS) {
    self->m_bRemuxDropped = true;
  } else {
    self->m_eLastM4Event = event;
  }
  return false;
}

// Opens the list and every segment it names before the generator is created, so a missing segment
// fails the start early. Null arguments or a wrong state leave the state as it was; after any
// later failure the state is still 1, so StopRemux is accepted and a second StartRemux is refused.
bool CnPlayer::StartRemux(wchar_t* sourceFolder, wchar_t* destinationFile) {
  if (!sourceFolder || !destinationFile) {
    dprintf("[CnPlayer::StartRemux] Error - invalid input arg, pwSrcFolder:%p, pwDstFile:%p\n",
            static_cast<void*>(sourceFolder), static_cast<void*>(destinationFile));
    return false;
  }
  uint32_t state = m_uRemuxState;
  if (state != 0) {
    dprintf("[CnPlayer::StartRemux] Error - wrong remux state:%d\n", state);
    return false;
  }
  const std::string folder = WideToUtf8(sourceFolder);
  const std::string listPath = folder + "/filelist.txt";
  // A path of 1024 bytes or more gives a null handle and takes the same way out as a list that
  // cannot be opened.
  UniqueFile list(listPath.size() < kMaxListPathBytes ? fopen(listPath.c_str(), "rb") : nullptr);
  if (!list) {
    dprintf("[CnPlayer::StartRemux] Error - cannot open src filelist:%s\n", listPath.c_str());
    dprintf("[CnPlayer::StartRemux] file count: %d\n", 0);
    m_uRemuxState = 1;
    return false;
  }
  bool ok = true;
  std::string text;
  std::vector<std::string> names;
  std::string bad;
  if (!ReadListFile(list.get(), &text)) {
    dprintf("[CnPlayer::StartRemux] Error - cannot read src filelist:%s\n", listPath.c_str());
    ok = false;
  } else if (!ParseRemuxList(text.data(), text.size(), &names, &bad)) {
    // A name leading out of the folder would put other files into the MP4.
    dprintf("[CnPlayer::StartRemux] Error - not a plain file name in filelist: \"%s\"\n", bad.c_str());
    ok = false;
  }
  for (size_t i = 0; ok && i < names.size(); ++i) {
    std::string path = folder + "/" + names[i];
    // Opened only to see that the file is there; the handle closes at the end of this pass, and
    // LoadRemuxFile opens the path again when its turn comes.
    UniqueFile probe(fopen(path.c_str(), "rb"));
    if (!probe) {
      dprintf("[CnPlayer::StartRemux] Error - file does not exists:%s\n", path.c_str());
      ok = false;
      break;
    }
    std::unique_ptr<nPlayerURLInfo> record(new (std::nothrow)
                                               nPlayerURLInfo(L"", L"", L"", 0, kStreamTypeTs, 720));
    if (!record) {
      dprintf("[CnPlayer::StartRemux] Error - Create pTSInfo failed, src filename:%s\n", path.c_str());
      ok = false;
      break;
    }
    record->m_Index = static_cast<uint32_t>(m_PlayerURLInfoList.size());
    // The record and its path are added as a pair: LoadRemuxFile uses one index for both lists.
    m_PlayerURLInfoList.push_back(std::move(record));
    m_RemuxPaths.push_back(std::move(path));
  }
  if (ok) {
    m_pM4Gen = CreateM4GenLive(1280, 720, 24, 1500, 48000, 2, 16, 1, destinationFile);
    if (!m_pM4Gen) {
      dprintf("[CnPlayer::StartRemux] Error - create M4GenLive failed\n");
      ok = false;
    }
  }
  if (ok) {
    m_pM4Gen->SetMuxingMode(EMUXING_MODE_DROP);
    // A segment may carry sound without pictures (an audio-only segment):
    // its sound goes into the file like any other.
    m_pM4Gen->SetAudioLeadLimit(false);
    m_pM4Gen->SetCallbackFunc(this, &CnPlayer::OnM4GenEvent);
    if (m_bHasMetadataPath && !m_pM4Gen->SetMetaDataLive(&m_pwMetadataPath[0])) {
      dprintf("[CnPlayer::StartRemux] Error - SetMetaDataLive failed\n");
      ok = false;
    }
    if (!ok) {
      // The pointer is cleared after the release, otherwise StopRemux, which state 1 permits even
      // after a failed start, would release the generator again.
      m_pM4Gen->ReleaseM4GenLive();
      m_pM4Gen = nullptr;
    }
  }
  if (ok) {
    m_eFileType = vPlayer_Type_TS_Remux;
    ResetReadingState();
    m_RemuxTimeLine = RemuxTimeLine();
    m_bRemuxAudioMoved = false;
    m_bRemuxKeyFed = false;
    m_uRemuxPicturesBeforeKey = 0;
    // Every unit goes into the file: nothing waits for a key frame.
    m_bDroptoNextI = false;
    m_bRemuxDropped = false;
    m_uGetURLIndex = 0;
    m_uReadURLIndex = 0;
    m_llPayloadPTSOffset = 0;
    // Set last: whatever acts on this command must find the generator, the time line and both
    // indices already reset.
    m_uThreadCmd = kCmdRemuxing;
  }
  list.reset();
  dprintf("[CnPlayer::StartRemux] file count: %d\n", static_cast<int>(m_PlayerURLInfoList.size()));
  m_uRemuxState = 1;
  return ok;
}

// Moves the state from 1 to 2. StartRemux and SetMetaData want 0, so neither is accepted after
// this.
bool CnPlayer::StopRemux() {
  dprintf("[CnPlayer::StopRemux] >>\n");
  uint32_t state = m_uRemuxState;
  if (state != 1) {
    dprintf("[CnPlayer::StopRemux] Error - wrong remux state:%d\n", state);
    return false;
  }
  uint64_t start = MonotonicMs();
  m_uThreadCmd = kCmdStopRequested;
  // The wait for idle comes before the release because a running step still feeds m_pM4Gen.
  WaitForCmd(100, {kCmdIdle});
  if (m_pM4Gen) {
    m_pM4Gen->ReleaseM4GenLive();
    m_pM4Gen = nullptr;
  }
  dprintf("[CnPlayer::StopRemux] stop takes %u ms\n", static_cast<unsigned>(MonotonicMs() - start));
  m_uRemuxState = 2;
  return true;
}

void CnPlayer::ReleaseRemuxer() {
  dprintf("[CnPlayer::ReleaseRemuxer] >>\n");
  // The player must have been created with new, and the caller's pointer is dead after this call.
  delete this;
}

// One call handles one segment. kRemuxFileDone reports progress and leaves the command alone, so
// the next step can follow; every other result sends the end notice and asks for a stop. The end
// code is 0 for a full file, 2 for a full disk and 1 for other failures or units left out.
void CnPlayer::RemuxStep() {
  int result = Remux();
  VODRemuxCallback callback = m_pRemuxCallback;
  void* context = m_pRemuxContext;
  if (result == kRemuxFileDone) {
    size_t count = m_PlayerURLInfoList.size();
    // RemuxLoadedFile has already advanced the read index: after the first of three files this is
    // 33.3, sent as 33. The last file sends the end notice instead of 100.
    float percent = count ? static_cast<float>(m_uReadURLIndex.load()) * 100.0f / static_cast<float>(count) : 100.0f;
    if (callback) callback(context, VODRemux_Notify_Progress, static_cast<unsigned>(percent), 0, nullptr);
    return;
  }
  unsigned code = 0;
  if (result == kRemuxDiskFull) {
    dprintf("[CnPlayer] Error - remux disk full\n");
    code = 2;
  } else if (result == kRemuxUnitsDropped) {
    dprintf("[CnPlayer] Error - remux left units out of the file\n");
    code = 1;
  } else if (result != kRemuxAllDone) {
    dprintf("[CnPlayer] Error - Remux return %d\n", result);
    code = 1;
  }
  if (callback) callback(context, VODRemux_Notify_End, code, 0, nullptr);
  uint32_t expected = kCmdRemuxing;
  // Exchanged only while the command is still kCmdRemuxing: a plain store could overwrite a
  // command set in the meantime, for example during the callback.
  m_uThreadCmd.compare_exchange_strong(expected, kCmdStopRequested);
}

// kRemuxFileDone stands here for "no failure".
int CnPlayer::GeneratorFailure() const {
  int event = m_eLastM4Event;
  if (event == M4GEN_EVENT_ERROR) return kRemuxReadFailed;
  if (event == M4GEN_EVENT_DISK_FULL) return kRemuxDiskFull;
  return kRemuxFileDone;
}

int CnPlayer::Remux() {
  int failure = GeneratorFailure();
  if (failure != kRemuxFileDone) return failure;
  uint32_t count = static_cast<uint32_t>(m_PlayerURLInfoList.size());
  uint32_t get = m_uGetURLIndex;
  if (get >= count) {
    dprintf("[CnPlayer::Remux] End of loading TS, m_PlayerURLInfoList size:%d, GetURLIndex:%u\n", count, get);
    return kRemuxAllDone;
  }
  bool loaded = LoadRemuxFile(get);
  // The return above keeps count at 1 or more, so count - 1 cannot wrap. With three files the
  // index goes 0, 1, 2 and stays at 2; the end of the work is told by m_uReadURLIndex.
  if (get < count - 1) m_uGetURLIndex = get + 1;
  if (!loaded) return kRemuxLoadFailed;
  return RemuxLoadedFile(count);
}

int CnPlayer::RemuxLoadedFile(uint32_t count) {
  uint32_t read = m_uReadURLIndex;
  nPlayerURLInfo* record = Record(read);
  bool eof = false;
  // Every segment brings its own tables: its PIDs may differ.
  m_Program = TsProgram();
  // ReadTS does all the work and returns false both at the end of the file and on a failure; only
  // eof tells them apart.
  while (ReadTS(&eof)) {
  }
  // The ring comes back from the record even after a failure, so that PrepareFileBuf can use it
  // again for the next segment.
  if (record && record->m_pCRingBuf) m_pFileRing = std::move(record->m_pCRingBuf);
  if (!eof) {
    dprintf("[CnPlayer::Remux] Error - ReadTS failed\n");
    // A feed refused because the disk is full is the disk's failure.
    const int failure = GeneratorFailure();
    return failure != kRemuxFileDone ? failure : kRemuxReadFailed;
  }
  m_uReadURLIndex = read + 1;
  // The last PES of each medium ends with the file, not at a next start.
  bool fed = false;
  if (m_uVSize && m_llVPts != 0 && !FeedTsPes(true, &fed)) return kRemuxReadFailed;
  if (m_uASize && m_llAPts != 0 && !FeedTsPes(false, &fed)) return kRemuxReadFailed;
  // Cleared so that the tail of this segment is not joined to the first PES of the next.
  m_uVSize = 0;
  m_uASize = 0;
  m_llExtraPTSOffset = 0;
  // One chunk per file. A next file whose time line restarts goes on where
  // what was fed ends, not where the generator has written to.
  m_pM4Gen->MuxPendingData();
  m_llPayloadPTSOffset = m_RemuxTimeLine.FedEnd();
  // Times are in units of 100 ns: 25000000 / 1e7 prints as 2.50 sec.
  dprintf("[CnPlayer::Remux] done with a TS file, read index:%u, m_llPayloadPTSOffset: %.2f(%.2f,%.2f) sec\n", read,
          m_llPayloadPTSOffset / 1e7, m_llLastFedVPts / 1e7, m_llLastFedAPts / 1e7);
  if (m_uReadURLIndex < count) return kRemuxFileDone;
  return m_bRemuxDropped ? kRemuxUnitsDropped : kRemuxAllDone;
}

bool CnPlayer::LoadRemuxFile(uint32_t index) {
  nPlayerURLInfo* record = Record(index);
  if (!record || index >= m_RemuxPaths.size()) return false;
  const std::string& path = m_RemuxPaths[index];
  UniqueFile file(fopen(path.c_str(), "rb"));
  if (!file) {
    dprintf("[CnPlayer::Remux] Error - open file failed: %s\n", path.c_str());
    return false;
  }
  off_t size = 0;
  if (fseeko(file.get(), 0, SEEK_END) != 0 || (size = ftello(file.get())) < 0 || fseeko(file.get(), 0, SEEK_SET) != 0) {
    dprintf("[CnPlayer::Remux] Error - cannot take the size of file: %s\n", path.c_str());
    return false;
  }
  // Compared in 64 bits, before the cast below: a size of 4294967297 would become 1 in 32 bits.
  if (static_cast<uint64_t>(size) > kMaxRemuxFileSize) {
    dprintf("[CnPlayer::Remux] Error - TS size %lld above the limit of %llu B, file:%s\n", static_cast<long long>(size),
            static_cast<unsigned long long>(kMaxRemuxFileSize), path.c_str());
    return false;
  }
  const uint32_t want = static_cast<uint32_t>(size);
  unsigned char* at = LockRemuxRing(want, path.c_str());
  if (!at) return false;
  // Read straight into the locked ring memory. After a short read nothing is committed, so the
  // partial segment is never demultiplexed.
  size_t got = fread(at, 1, want, file.get());
  if (got != want) {
    dprintf("[CnPlayer::Remux] Error - Read size %d not equal to TS size %d, ptr:%p, file:%s\n", static_cast<int>(got),
            static_cast<int>(size), static_cast<void*>(at), path.c_str());
    return false;
  }
  CommitRemuxRing(record, at, want);
  return true;
}

// Returns one unbroken block for the whole segment, since the caller fills it with a single fread;
// a shorter lock counts as failure. An empty file is refused here too.
unsigned char* CnPlayer::LockRemuxRing(uint32_t size, const char* name) {
  if (size == 0 || !PrepareFileBuf(size)) {
    dprintf("[CnPlayer::Remux] Error - prepare file buf failed, size:%d B\n", static_cast<int>(size));
    return nullptr;
  }
  unsigned char* at = nullptr;
  uint32_t locked = m_pFileRing->LockWrite(size, &at);
  if (locked < size || !at) {
    dprintf("[CnPlayer::Remux] Error - locked size %u not enough for TS size %d, file:%s\n", locked,
            static_cast<int>(size), name);
    return nullptr;
  }
  return at;
}

void CnPlayer::CommitRemuxRing(nPlayerURLInfo* record, const unsigned char* at, uint32_t size) {
  // Each segment is placed from its own tables and clocks before any of it
  // is fed.
  if (m_RemuxTimeLine.Place(EarliestTsClocks(at, size))) {
    dprintf("[CnPlayer::Remux] time line restarts or jumps in file %u: joined at %.3f sec\n", record->m_Index,
            m_RemuxTimeLine.FedEnd() / 1e7);
  }
  m_pFileRing->UnlockWrite(size);
  record->m_pCRingBuf = std::move(m_pFileRing);
}

// Splits the collected audio into ADTS frames and feeds each at the time AudioSlot gives, which
// may differ from its own time when it would overlap what was fed.
bool CnPlayer::FeedRemuxAudio(uint32_t size, long long pts) {
  return ForEachAdtsFrame(m_pAudioBuf.get(), size, pts, [this](uint8_t* frame, uint32_t length, long long time) {
    const long long slot = m_RemuxTimeLine.AudioSlot(time);
    // True only when moving starts or ends, so a long run of moved frames logs one line and not
    // one per frame.
    if ((slot != time) != m_bRemuxAudioMoved) {
      m_bRemuxAudioMoved = slot != time;
      dprintf("[CnPlayer::Remux] sound at %.3f sec %s: moved by %.1f ms\n", time / 1e7,
              m_bRemuxAudioMoved ? "overlaps the frame before it" : "goes on after what was fed", (slot - time) / 1e4);
    }
    // The sample rate index is in bits 2 to 5 of the third header byte: 0x4C >> 2 is 0x13, and &
    // 15 leaves 3, which is 48000 Hz. A frame too short for a header gets rate 0.
    const uint32_t rate = length >= kAdtsHeaderSize ? AacSampleRate((frame[2] >> 2) & 15) : 0;
    if (m_pM4Gen && m_pM4Gen->FeedAudio(frame, length, slot)) {
      // Recorded only after the generator took the frame, so a refused one does not move the time
      // line. 1024 samples at 48000 Hz last 213333 units, about 21.3 ms; rate 0 gives length 0 and
      // avoids the division.
      m_RemuxTimeLine.FedAudio(slot, rate ? kAacFrameSamples * 10000000LL / rate : 0);
      return true;
    }
    dprintf("[ReadTS] Error - M4GenLive FeedAudio failed, pbuf:%p, size:%u, PTS:%lld\n", static_cast<void*>(frame),
            length, time);
    return false;
  });
}

// On success m_pFileRing is empty and larger than size.
bool CnPlayer::PrepareFileBuf(uint64_t size) {
  if (size == 0) {
    dprintf("[CnPlayer::PrepareFileBuf] Error - input size 0\n");
    return false;
  }
  // Strictly less, to keep the spare byte: a ring of 1001 bytes serves a file of 1000 but not one
  // of 1001.
  if (m_pFileRing && size < m_pFileRing->GetSize()) {
    m_pFileRing->Reset();
    return true;
  }
  dprintf("[CnPlayer::PrepareFileBuf] >> size:%u\n", static_cast<unsigned>(size));
  // The old ring is freed before the new one is made, so two large buffers are not held at once.
  // If the creation fails, no ring is left.
  m_pFileRing.reset();
  // One byte more: a full file must not read as an empty ring.
  std::unique_ptr<CRingBuf> ring(new (std::nothrow) CRingBuf(static_cast<unsigned>(size + 1)));
  if (!ring || ring->GetSize() == 0) {
    dprintf("[CnPlayer::PrepareFileBuf] Error - create ring buffer failed, size:%u B\n", static_cast<unsigned>(size));
    return false;
  }
  m_pFileRing = std::move(ring);
  return true;
}

}  // namespace zorvik

// The speaker keep-alive players: while a loopback capturer records the
// system's sound, they keep the output path running. CDuetto plays digital
// silence for a given time, CDuetto2 a fixed two-tone signal once. Both feed
// 16-bit stereo PCM at 48000 Hz to a renderer on the default output.
#ifndef ZORVIK_CAPTURE_DUETTO_H_
#define ZORVIK_CAPTURE_DUETTO_H_

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "zorvik/foundation/export.h"
#include "zorvik/foundation/threader.h"
#include "zorvik/playback/wishow.h"

namespace zorvik {

// Makes the renderer for one player, with its PCM output chosen; null when
// none can be made. The default is the kernel's renderer on the default
// output.
using DuettoRendererFactory = std::function<IWiShow*(const SAudioDescriptor& descriptor)>;

class CDuetto {
 public:
  // Without end.
  static constexpr unsigned kPlayForever = 0xFFFFFFFFu;

  explicit CDuetto(unsigned playMs, DuettoRendererFactory factory = nullptr);
  virtual ~CDuetto();
  CDuetto(const CDuetto&) = delete;
  CDuetto& operator=(const CDuetto&) = delete;

  virtual bool StartDuetto();

  // Players alive in the process.
  static int64_t LiveCount() { return m_nInstanceCount.load(); }

 protected:
  // The form of the renderer's PCM input (16-bit stereo at 48000 Hz).
  static constexpr uint32_t kBlockBytes = 1920;
  static constexpr int64_t kBlockUnits = 100000;

  IWiShow* MakeRenderer(const SAudioDescriptor& descriptor);
  // Starts the renderer and a worker calling step with this player; the
  // renderer's start result.
  bool StartWorker(const char* name, ThreaderProc step);
  // Feeds one block with the next time and advances it.
  void Feed(const uint8_t* data, unsigned size);
  void StopWorker();
  void CloseRenderer();

  static std::atomic<int64_t> m_nInstanceTotal;
  static std::atomic<int64_t> m_nInstanceCount;

  int64_t m_nInstance;
  IWiShow* m_pWiShow = nullptr;
  std::unique_ptr<CThreader> m_pThreader;
  int64_t m_llNextPTS = 100000;
  std::vector<uint8_t> m_silence;
  unsigned m_uStartMs = 0;
  unsigned m_uPlayMs;
  DuettoRendererFactory m_factory;

 private:
  static int Step(void* self, CTicket* in, CTicket* out);
  int SilenceStep();
};

class CDuetto2 : public CDuetto {
 public:
  static constexpr int kBlockSamples = 480;
  // The sample position after which the signal has ended.
  static constexpr int kLastPosition = 30380;

  explicit CDuetto2(const wchar_t* unused, DuettoRendererFactory factory = nullptr);
  ~CDuetto2() override;

  bool StartDuetto() override;

  // One mono block of the signal from position *position (advanced by 480),
  // with the two tones' phase counters.
  static void FillSignalBlock(int16_t* block, int* position, int* phase1, int* phase2);

 private:
  static int Step(void* self, CTicket* in, CTicket* out);
  int SignalStep();

  std::vector<int16_t> m_block;
  std::vector<uint8_t> m_stereo;
  int m_nPosition = 0;
  int m_nPhase1 = 0;
  int m_nPhase2 = 0;
};

}  // namespace zorvik

// A thread-priority setting of another platform: does nothing, 0.
ZORVIK_EXPORT int InitAvMmThreadSetting();

#endif  // ZORVIK_CAPTURE_DUETTO_H_

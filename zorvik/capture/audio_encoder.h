// The kernel's AAC encoder: one AAC frame at most per PCM block, handed to
// the callback by the "AEncBuffering" worker so a slow receiver delays only
// that thread.
#ifndef ZORVIK_CAPTURE_AUDIO_ENCODER_H_
#define ZORVIK_CAPTURE_AUDIO_ENCODER_H_

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "zorvik/capture/aenc.h"
#include "zorvik/capture/platform/aac_converter.h"
#include "zorvik/foundation/threader.h"

namespace zorvik {

class CAudioEncoder final : public IAEnc {
 public:
  CAudioEncoder(unsigned bits, unsigned rate, unsigned channels, unsigned bitrate);

  void SetAudioParam(unsigned channels, unsigned rate, unsigned bits) override;
  bool EncodeOneFrame(CTicket* pcm, CTicket* out) override;
  void SetCallback(AEncCallback callback, void* context) override;
  void Flush() override {}
  void Close() override { delete this; }
  void SetBitrate(int) override {}

 private:
  ~CAudioEncoder();
  void Init(unsigned bitrate);
  void Deliver(const std::vector<uint8_t>& payload, int64_t time);
  static int Buffering(void* context, CTicket* frame, CTicket* out);

  static constexpr unsigned kOutputBitrate = 192000;

  unsigned m_uChannels = 0;
  unsigned m_uFreq = 0;
  unsigned m_uBitsPerSample = 0;
  std::unique_ptr<AacConverter> m_converter;
  std::vector<uint8_t> m_payload;
  // Input given to the converter and not yet out, priming included.
  int64_t m_llHeldBytes = 0;
  std::recursive_mutex m_callbackLock;
  AEncCallback m_pCallback = nullptr;
  void* m_pCallbackContext = nullptr;
  CTicketManager m_outputPool;
  std::unique_ptr<CThreader> m_pBuffering;
};

}  // namespace zorvik

#endif  // ZORVIK_CAPTURE_AUDIO_ENCODER_H_

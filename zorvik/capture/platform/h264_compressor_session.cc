#include "zorvik/capture/platform/h264_compressor_session.h"

#include "zorvik/foundation/kernel_log.h"

namespace zorvik {
namespace {

// Pictures waiting for the session thread: a quarter second at 24 frames a
// second, enough to ride out the coding's stalls on a loaded machine (each
// picture keeps the time it was submitted at), few enough that a source
// faster than the coding waits instead of piling up delay.
constexpr size_t kQueuedPictures = 6;

}  // namespace

std::unique_ptr<H264CompressorSession> H264CompressorSession::Create(const H264CompressorConfig& config,
                                                                     Output output) {
  std::unique_ptr<H264Compressor> compressor = H264Compressor::Create(config);
  if (!compressor) return nullptr;
  std::unique_ptr<H264CompressorSession> session(new H264CompressorSession(std::move(compressor), std::move(output)));
  if (config.realtime) session->m_thread = std::thread([raw = session.get()] { raw->Run(); });
  return session;
}

H264CompressorSession::H264CompressorSession(std::unique_ptr<H264Compressor> compressor, Output output)
    : m_output(std::move(output)), m_compressor(std::move(compressor)) {}

H264CompressorSession::~H264CompressorSession() {
  if (Threaded()) {
    {
      std::lock_guard<std::mutex> lock(m_queueLock);
      m_stop = true;
    }
    m_changed.notify_all();
    m_thread.join();
  }
  std::lock_guard<std::mutex> code(m_codeLock);
  m_compressor->Finish(OutputFor(m_lastTag));
}

H264Compressor::Output H264CompressorSession::OutputFor(uint32_t tag) {
  return [this, tag](const uint8_t* data, int size, int64_t time) { m_output(data, size, time, tag); };
}

bool H264CompressorSession::Code(const Job& job) {
  if (job.newBitrate) m_compressor->SetBitrate(job.kbps);
  m_lastTag = job.tag;
  return m_compressor->Encode(*job.picture, job.keyFrame, job.time, OutputFor(job.tag));
}

bool H264CompressorSession::Submit(vxrtc::PlatformPixelBuffer* picture, bool keyFrame, int64_t time, uint32_t tag) {
  if (!picture) return false;
  std::unique_lock<std::mutex> lock(m_queueLock);
  Job job{picture, keyFrame, time, tag, m_newBitrate, m_kbps};
  if (!Threaded()) {
    std::lock_guard<std::mutex> code(m_codeLock);
    if (!Code(job)) return false;
    m_newBitrate = false;
    picture->Release();
    return true;
  }
  m_changed.wait(lock, [this] { return m_stop || m_queue.size() < kQueuedPictures; });
  if (m_stop) return false;
  m_newBitrate = false;
  m_queue.push_back(job);
  m_changed.notify_all();
  return true;
}

void H264CompressorSession::Run() {
  for (;;) {
    Job job;
    {
      std::unique_lock<std::mutex> lock(m_queueLock);
      // What is queued is still coded when the session stops.
      m_changed.wait(lock, [this] { return m_stop || !m_queue.empty(); });
      if (m_queue.empty()) return;
      job = m_queue.front();
      m_queue.pop_front();
      m_busy = true;
    }
    m_changed.notify_all();
    bool coded;
    {
      std::lock_guard<std::mutex> code(m_codeLock);
      coded = Code(job);
    }
    if (!coded) dprintf("[H264CompressorSession] a picture could not be coded, dropped\n");
    job.picture->Release();
    {
      std::lock_guard<std::mutex> lock(m_queueLock);
      m_busy = false;
    }
    m_changed.notify_all();
  }
}

bool H264CompressorSession::Flush() {
  if (Threaded()) {
    std::unique_lock<std::mutex> lock(m_queueLock);
    m_changed.wait(lock, [this] { return m_queue.empty() && !m_busy; });
  }
  std::lock_guard<std::mutex> code(m_codeLock);
  return m_compressor->Flush(OutputFor(m_lastTag));
}

void H264CompressorSession::SetBitrate(unsigned kbps) {
  std::lock_guard<std::mutex> lock(m_queueLock);
  m_newBitrate = true;
  m_kbps = kbps;
}

}  // namespace zorvik

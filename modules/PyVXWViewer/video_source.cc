/*
 * Holds one picture at a time between the thread that delivers pictures and the presenter that
 * pulls them. updatePixelBuffer swaps in the newest picture and counts it, and getSample copies it
 * out and marks that count as consumed, so pictures nobody pulled in time are simply replaced.
 * m_lock guards the picture, the counts and the two listener pointers, while m_delegateCall is
 * held during NotifyDelegate's calls to the delegate. Where both locks are needed, m_delegateCall
 * is taken first. Each successful getSample needs a delSample to free its copy.
 */
#include "modules/PyVXWViewer/video_source.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace wviewer {

using vxrtc::PlatformPixelBuffer;
using zorvik::_VIDEO_FRAME;
using zorvik::_VIDEO_MEDIATYPE;

namespace {

// Flushed at once, since stdout may be buffered when it is not a terminal.
void PrintLine(const char* line) {
  std::printf("%s\n", line);
  std::fflush(stdout);
}

}  // namespace

VideoSource::VideoSource(VideoSourceOwner* owner) : m_pOwner(owner) {}

VideoSource::~VideoSource() {
  if (m_pDelegate) {
    m_pDelegate->notifyPlaybackState(kStopped);
    m_pOwner = nullptr;
  }
  if (m_pixelbuffer) m_pixelbuffer->Release();
}

int VideoSource::retain() { return static_cast<int>(m_refCount.fetch_add(1, std::memory_order_relaxed) + 1); }

int VideoSource::release() {
  // fetch_sub returns the old value, hence the minus one. The result is kept in a local because no
  // member may be read after the delete.
  int64_t count = m_refCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (count == 0) delete this;
  return static_cast<int>(count);
}

bool VideoSource::setDelegate(zorvik::IVideoSourceDelegate* delegate) {
  KAutoLock call(m_delegateCall);
  KAutoLock lock(m_lock);
  m_pDelegate = delegate;
  return true;
}

bool VideoSource::getMediaType(_VIDEO_MEDIATYPE* type) {
  if (!type) return false;
  KAutoLock lock(m_lock);
  *type = m_mediaType;
  return true;
}

bool VideoSource::hasNewSample(double) {
  KAutoLock lock(m_lock);
  // The counts tell only whether anything is new, not how much: with 4 consumed and 7 updated, one
  // getSample takes the latest picture and sets consumed to 7.
  return m_updated != m_consumed;
}

double VideoSource::getTime() {
  // Under the lock, so a viewer that detaches itself waits for a reading
  // in progress.
  KAutoLock lock(m_lock);
  return m_pOwner ? static_cast<double>(m_pOwner->PlaybackTime()) : 0.0;
}

void VideoSource::setOwner(VideoSourceOwner* owner) {
  KAutoLock lock(m_lock);
  m_pOwner = owner;
}

void VideoSource::reset() {
  SetStopped(false);
  KAutoLock lock(m_lock);
  m_sampleTime = 0.0;
  m_updated = 0;
  m_consumed = 0;
}

void VideoSource::SetStopped(bool stopped) {
  KAutoLock call(m_delegateCall);
  m_bStopReported = stopped;
}

void VideoSource::NotifyDelegate(std::initializer_list<int> states, bool fromPicture) {
  // Outside the picture lock, so a presenter may pull from its handler;
  // under the call lock, so a presenter that detached is not called again.
  KAutoLock call(m_delegateCall);
  // Only states brought by a picture are held back; a pause or resume from the viewer still gets
  // through.
  if (fromPicture && m_bStopReported) return;
  zorvik::IVideoSourceDelegate* delegate;
  {
    KAutoLock lock(m_lock);
    delegate = m_pDelegate;
  }
  if (!delegate) return;
  for (int state : states) delegate->notifyPlaybackState(state);
}

void VideoSource::onResume() {
  SetStopped(false);
  NotifyDelegate({kPlaying});
}

void VideoSource::onPause() { NotifyDelegate({kPaused}); }

void VideoSource::onStop() {
  // Set before the report, so a picture's notification that gets the call lock after kStopped
  // finds the flag and stays silent.
  SetStopped(true);
  NotifyDelegate({kStopped});
}

void VideoSource::reopen() { SetStopped(false); }

// The pointer is taken out under the lock but released outside it, so the release code does not
// run with m_lock held. The update count stays as it is, so unlike after reset the next picture is
// not treated as the first.
void VideoSource::dropPicture() {
  PlatformPixelBuffer* picture;
  {
    KAutoLock lock(m_lock);
    picture = m_pixelbuffer;
    m_pixelbuffer = nullptr;
    m_consumed = m_updated;
  }
  if (picture) picture->Release();
}

void VideoSource::updatePixelBuffer(PlatformPixelBuffer* pixelbuffer) {
  if (!pixelbuffer) {
    PrintLine("[ERROR] VideoSource::updatePixelBuffer() pixelbuffer == nil");
    return;
  }
  bool firstPicture = false;
  bool firstAspect = false;
  bool formatChange = false;
  bool ratioChange = false;
  float ratio = 1.0f;
  zorvik::IVideoSourceDelegate* delegate;
  VideoSourceOwner* owner;
  {
    KAutoLock lock(m_lock);
    // Retained before the old one is released: if the same picture comes twice, the other order
    // could drop its last reference.
    pixelbuffer->Retain();
    if (m_pixelbuffer) m_pixelbuffer->Release();
    m_pixelbuffer = pixelbuffer;
    ratio = static_cast<float>(pixelbuffer->PixelAspectHorizontal()) /
            static_cast<float>(pixelbuffer->PixelAspectVertical());
    const uint32_t width = static_cast<uint32_t>(pixelbuffer->width());
    const uint32_t height = static_cast<uint32_t>(pixelbuffer->height());
    delegate = m_pDelegate;
    owner = m_pOwner;
    // What to report is decided under the lock and kept in locals; the calls follow once the lock
    // is free, so a handler can call getTime or getSample.
    if (m_updated == 0) {
      firstPicture = true;
      m_mediaType = {width, height, kFrameRate, m_frameLayout};
      firstAspect = ratio != 1.0f;
    }
    ++m_updated;
    if (width != m_mediaType.width || height != m_mediaType.height || ratio != m_lastAspectRatio) {
      formatChange = true;
      if (delegate) m_mediaType = {width, height, kFrameRate, m_frameLayout};
      ratioChange = owner && ratio != m_lastAspectRatio;
    }
    m_lastAspectRatio = ratio;
  }
  if (firstPicture) {
    if (delegate) NotifyDelegate({kFirstPicture, kPlaying}, true);
    if (owner) {
      owner->SendEvent("First Paint");
      if (firstAspect) owner->SendAspectRatio(ratio);
    }
  }
  if (formatChange) {
    // Passed as one list, so the call lock is held throughout and no other notification comes
    // between the three states.
    if (delegate) NotifyDelegate({kPaused, kMediaTypeChanged, kPlaying}, true);
    if (owner) {
      owner->SendEvent("Format Change");
      if (ratioChange) owner->SendAspectRatio(ratio);
    }
  }
}

bool VideoSource::CopyPicture(PlatformPixelBuffer* picture, _VIDEO_FRAME* frame) {
  const int planes = picture->PlaneCount();
  if (planes == 2 || planes > 3) return false;
  // Sized from the planes' own rows and strides, so padded planes fit.
  size_t total = 0;
  for (int i = 0; i < planes; ++i) total += static_cast<size_t>(picture->PlaneStride(i)) * picture->PlaneRows(i);
  // At least one byte is requested, because malloc(0) may return null and would look like a failed
  // allocation.
  uint8_t* copy = static_cast<uint8_t*>(std::malloc(total ? total : 1));
  if (!copy) return false;
  picture->LockBaseAddress(1);
  if (planes <= 1) {
    // Offset and pitch for this case were already set by getSample.
    if (total) std::memcpy(copy, picture->PlaneData(0), total);
  } else {
    // Y, then Cr (plane 2), then Cb (plane 1).
    static const int kOrder[3] = {0, 2, 1};
    // With strides 64, 32, 32 and rows 8, 4, 4, Y takes 512 bytes at offset 0, Cr 128 at 512 and
    // Cb 128 at 640, 768 in all.
    size_t offset = 0;
    for (int slot = 0; slot < 3; ++slot) {
      const int plane = kOrder[slot];
      const size_t bytes = static_cast<size_t>(picture->PlaneStride(plane)) * picture->PlaneRows(plane);
      std::memcpy(copy + offset, picture->PlaneData(plane), bytes);
      frame->planeOffset[slot] = static_cast<int64_t>(offset);
      frame->pitch[slot] = picture->PlaneStride(plane);
      offset += bytes;
    }
  }
  picture->UnlockBaseAddress(1);
  frame->data = copy;
  return true;
}

bool VideoSource::getSample(_VIDEO_FRAME* frame) {
  if (!frame) {
    PrintLine("[ERROR] VideoSource::getSample() pFrame is nil");
    return false;
  }
  // Read before the lock below, since getTime takes m_lock itself.
  frame->currentTime = getTime();
  KAutoLock lock(m_lock);
  if (!m_pixelbuffer) {
    PrintLine("[ERROR] VideoSource::getSample() m_pixelbuffer is nil");
    return false;
  }
  // No extra reference is needed: the lock is held through the copy, so updatePixelBuffer and
  // dropPicture cannot release the picture meanwhile.
  PlatformPixelBuffer* picture = m_pixelbuffer;
  frame->sampleTime = m_sampleTime;
  frame->duration = 1.0 / 30.0;
  frame->width = picture->width();
  frame->height = picture->height();
  for (int i = 0; i < 4; ++i) {
    frame->planeOffset[i] = 0;
    frame->pitch[i] = 0;
  }
  frame->pitch[0] = picture->PlaneStride(0);
  if (!CopyPicture(picture, frame)) return false;
  // Reached only after a complete copy, so a picture that failed to copy stays new.
  m_consumed = m_updated;
  return true;
}

// Frees what CopyPicture got from malloc. The pointer is cleared, so a second call on the same
// frame does nothing.
bool VideoSource::delSample(_VIDEO_FRAME* frame) {
  if (!frame) return false;
  std::free(frame->data);
  frame->data = nullptr;
  return true;
}

}  // namespace wviewer

/*
 * Drives a video source the way a presenter would and keeps what it saw for Python to inspect. A
 * worker thread polls the source and copies each new frame through Take, while the source reports
 * states through notifyPlaybackState on its own thread. m_pull serialises whole pulls; m_lock
 * guards the recorded results and is released around the worker's calls into the source. Each new
 * state or frame signals m_changed, on which the Wait methods sleep. Methods returning PyObject
 * need the interpreter lock held and give the caller a new reference.
 */
#include "testing/video_presenter/probe_presenter.h"

#include "vxrtc/api/pixel_buffer.h"

using zorvik::_VIDEO_FRAME;
using zorvik::_VIDEO_MEDIATYPE;

EvPlayer_Notify_ID* EventIdPointer(int id) {
  // Static, so the returned pointer stays valid after the call; equal ids share one address.
  static EvPlayer_Notify_ID ids[16] = {
      EvPlayer_Notify_ID(0),  EvPlayer_Notify_ID(1),  EvPlayer_Notify_ID(2),  EvPlayer_Notify_ID(3),
      EvPlayer_Notify_ID(4),  EvPlayer_Notify_ID(5),  EvPlayer_Notify_ID(6),  EvPlayer_Notify_ID(7),
      EvPlayer_Notify_ID(8),  EvPlayer_Notify_ID(9),  EvPlayer_Notify_ID(10), EvPlayer_Notify_ID(11),
      EvPlayer_Notify_ID(12), EvPlayer_Notify_ID(13), EvPlayer_Notify_ID(14), EvPlayer_Notify_ID(15)};
  return id >= 0 && id < 16 ? &ids[id] : nullptr;
}

ProbePresenter::ProbePresenter(IVideoSource* source, bool pullOnFirst)
    : m_source(source), m_pullOnFirst(pullOnFirst) {
  if (m_source) {
    m_source->retain();
    m_source->setDelegate(this);
  }
  // Started last, once the source is retained and the members Run reads are set.
  m_worker = std::thread([this] { Run(); });
}

ProbePresenter::~ProbePresenter() { Close(); }

void ProbePresenter::Close() {
  {
    std::lock_guard<std::mutex> lock(m_lock);
    // A repeated Close, such as the destructor's after an explicit one, ends here.
    if (!m_running && !m_worker.joinable()) return;
    m_running = false;
  }
  m_changed.notify_all();
  // Joined without m_lock, which Run must take again before it can see m_running and leave. The
  // source is given back only afterwards, as the worker still uses it until then.
  if (m_worker.joinable()) m_worker.join();
  if (m_source) {
    m_source->setDelegate(nullptr);
    m_source->release();
    m_source = nullptr;
  }
}

void ProbePresenter::notifyPlaybackState(zorvik::_PLAYBACK_STATE state) {
  if (state == 0 || state == 4) m_typeKnown = false;
  // Done before the state is recorded, so whoever WaitStates wakes for this state finds the first
  // pull already finished.
  if (state == 0 && m_pullOnFirst && m_source) Take();
  {
    std::lock_guard<std::mutex> lock(m_lock);
    m_states.push_back(state);
  }
  m_changed.notify_all();
}

void ProbePresenter::Take() {
  std::lock_guard<std::mutex> pull(m_pull);
  // As the presenter does: the media type is read again after states 0 and 4.
  if (!m_typeKnown) m_typeKnown = m_source->getMediaType(&m_type);
  const _VIDEO_MEDIATYPE type = m_type;
  _VIDEO_FRAME frame{};
  // No sample means no frame counted and nobody woken.
  if (!m_source->getSample(&frame)) return;
  std::vector<std::string> planes;
  std::vector<int> pitches;
  int layout = static_cast<int>(type.layout);
  if (layout == zorvik::kVideoLayoutPixelBuffer) {
    auto* buffer = static_cast<vxrtc::PlatformPixelBuffer*>(frame.data);
    vxrtc::PlatformPixelBuffer::Geometry g;
    if (buffer && vxrtc::PlatformPixelBuffer::GetGeometry(buffer->format(), buffer->width(), buffer->height(), &g)) {
      for (int p = 0; p < g.planes; ++p) {
        std::string bytes;
        for (int row = 0; row < g.rows[p]; ++row) {
          const char* line = reinterpret_cast<const char*>(buffer->PlaneData(p)) +
                             static_cast<size_t>(row) * buffer->PlaneStride(p);
          // Copies just the visible bytes of each row; the stride is reported separately as the
          // pitch.
          bytes.append(line, g.rowBytes[p]);
        }
        planes.push_back(std::move(bytes));
        pitches.push_back(buffer->PlaneStride(p));
      }
      // The reported layout becomes the buffer's pixel format. If the geometry lookup fails, the
      // layout stays as it was and the frame counts with no planes.
      layout = static_cast<int>(buffer->format());
    }
  } else if (layout == zorvik::kVideoLayoutYV12 && frame.data) {
    // Chroma rounds up for odd sizes: a 5 x 3 frame has 3 x 2 chroma planes.
    const int widths[3] = {frame.width, (frame.width + 1) / 2, (frame.width + 1) / 2};
    const int heights[3] = {frame.height, (frame.height + 1) / 2, (frame.height + 1) / 2};
    for (int p = 0; p < 3; ++p) {
      std::string bytes;
      const char* base = static_cast<const char*>(frame.data) + frame.planeOffset[p];
      for (int row = 0; row < heights[p]; ++row) bytes.append(base + static_cast<size_t>(row) * frame.pitch[p], widths[p]);
      planes.push_back(std::move(bytes));
      pitches.push_back(frame.pitch[p]);
    }
  }
  const int width = frame.width;
  const int height = frame.height;
  // Everything needed has been copied by now, as the frame goes back to the source here.
  m_source->delSample(&frame);
  {
    // Published in one step, so LastFrame can't mix two frames.
    std::lock_guard<std::mutex> lock(m_lock);
    ++m_frames;
    m_frameTimes.push_back(std::chrono::steady_clock::now());
    m_layout = layout;
    m_width = width;
    m_height = height;
    m_planes = std::move(planes);
    m_pitches = std::move(pitches);
  }
  m_changed.notify_all();
}

void ProbePresenter::Run() {
  std::unique_lock<std::mutex> lock(m_lock);
  while (m_running) {
    // Take locks m_lock itself, so holding it here would deadlock.
    lock.unlock();
    if (m_source) {
      const double t = m_source->getTime();
      if (m_source->hasNewSample(t)) Take();
    }
    lock.lock();
    // Polls about every 2 ms; Close cuts the wait short.
    m_changed.wait_for(lock, std::chrono::milliseconds(2), [this] { return !m_running; });
  }
}

PyObject* ProbePresenter::States() {
  std::lock_guard<std::mutex> lock(m_lock);
  PyObject* list = PyList_New(0);
  for (int s : m_states) {
    PyObject* item = PyLong_FromLong(s);
    PyList_Append(list, item);
    // PyList_Append takes its own reference, so ours has to be dropped.
    Py_DECREF(item);
  }
  return list;
}

int ProbePresenter::Frames() {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_frames;
}

PyObject* ProbePresenter::LastFrame() {
  std::lock_guard<std::mutex> lock(m_lock);
  // The layout is -1 until the first frame arrives.
  if (m_layout < 0) Py_RETURN_NONE;
  PyObject* planes = PyList_New(0);
  PyObject* pitches = PyList_New(0);
  for (size_t i = 0; i < m_planes.size(); ++i) {
    PyObject* bytes = PyBytes_FromStringAndSize(m_planes[i].data(), static_cast<Py_ssize_t>(m_planes[i].size()));
    PyList_Append(planes, bytes);
    Py_DECREF(bytes);
    PyObject* pitch = PyLong_FromLong(m_pitches[i]);
    PyList_Append(pitches, pitch);
    Py_DECREF(pitch);
  }
  // "N" hands both lists over to the tuple, so they need no release here.
  return Py_BuildValue("(iiiNN)", m_layout, m_width, m_height, planes, pitches);
}

// Asks the source afresh rather than using Take's cached type; after Close the source is null and
// the result None.
PyObject* ProbePresenter::MediaType() {
  _VIDEO_MEDIATYPE type{0, 0, 0.0f, 0};
  if (!m_source || !m_source->getMediaType(&type)) Py_RETURN_NONE;
  return Py_BuildValue("(IIdI)", type.width, type.height, static_cast<double>(type.frameRate), type.layout);
}

// count is a total since construction, not a number of further frames, so a total already reached
// returns at once. On timeout the result is false.
bool ProbePresenter::WaitFrames(int count, double seconds) {
  std::unique_lock<std::mutex> lock(m_lock);
  return m_changed.wait_for(lock, std::chrono::duration<double>(seconds), [&] { return m_frames >= count; });
}

bool ProbePresenter::WaitStates(int count, double seconds) {
  std::unique_lock<std::mutex> lock(m_lock);
  return m_changed.wait_for(lock, std::chrono::duration<double>(seconds),
                            [&] { return static_cast<int>(m_states.size()) >= count; });
}

double ProbePresenter::MeasureRate(double seconds) {
  std::unique_lock<std::mutex> lock(m_lock);
  const auto start = std::chrono::steady_clock::now();
  const auto end = start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                               std::chrono::duration<double>(seconds));
  // Waiting releases the lock, so pulls go on meanwhile.
  m_changed.wait_until(lock, end, [this] { return !m_running; });
  int frames = 0;
  for (const auto& t : m_frameTimes) {
    if (t >= start && t < end) ++frames;
  }
  // 15 pulls in 0.5 s give 30. The divisor is the requested time, which must be above zero, even
  // if Close ended the wait early.
  return frames / seconds;
}

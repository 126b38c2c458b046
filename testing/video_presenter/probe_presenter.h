// A test-only stand-in for the renderer's video presenter: retains a frame
// source, becomes its delegate, pulls its frames on a thread of its own as
// the presenter does, and reports the states and frames to Python.
#ifndef TESTING_VIDEO_PRESENTER_PROBE_PRESENTER_H_
#define TESTING_VIDEO_PRESENTER_PROBE_PRESENTER_H_

#include <Python.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "zorvik/playback/player_notify.h"
#include "zorvik/playback/video_source.h"

using IVideoSource = zorvik::IVideoSource;
using EvPlayer_Notify_ID = zorvik::EvPlayer_Notify_ID;

// A wrapped pointer to a player event id (0 to 15; null otherwise), as the
// player's event entry receives it.
EvPlayer_Notify_ID* EventIdPointer(int id);

class ProbePresenter final : public zorvik::IVideoSourceDelegate {
 public:
  // pullOnFirst: the state-0 handler reads the media type and takes one
  // frame at once, as the presenter draws the first picture.
  ProbePresenter(IVideoSource* source, bool pullOnFirst);
  ~ProbePresenter() override;

  // Stops pulling, gives back the source; later calls report nothing new.
  void Close();
  PyObject* States();
  int Frames();
  // (layout, width, height, [plane bytes without padding], pitches) of the
  // last frame, or None.
  PyObject* LastFrame();
  // (width, height, rate, layout), or None when the source refuses.
  PyObject* MediaType();
  bool WaitFrames(int count, double seconds);
  bool WaitStates(int count, double seconds);
  // Frames per second over the pulls of the last |seconds|, waited for.
  double MeasureRate(double seconds);

  void notifyPlaybackState(zorvik::_PLAYBACK_STATE state) override;
  void notifyEvent() override {}

 private:
  void Run();
  void Take();

  IVideoSource* m_source;
  const bool m_pullOnFirst;
  // One pull at a time: the worker's, or a state-0 pull on the source's
  // thread.
  std::mutex m_pull;
  std::atomic<bool> m_typeKnown{false};
  zorvik::_VIDEO_MEDIATYPE m_type{0, 0, 0.0f, 0};
  std::mutex m_lock;
  std::condition_variable m_changed;
  std::vector<int> m_states;
  std::vector<std::chrono::steady_clock::time_point> m_frameTimes;
  int m_frames = 0;
  int m_layout = -1;
  int m_width = 0;
  int m_height = 0;
  std::vector<std::string> m_planes;
  std::vector<int> m_pitches;
  bool m_running = true;
  std::thread m_worker;
};

#endif  // TESTING_VIDEO_PRESENTER_PROBE_PRESENTER_H_

// The output time line of a segment remux. A segment whose first times go
// on from what the segments before it fed keeps its own time stamps, so the
// source's spacing survives every join; a segment whose time line restarts
// or jumps is placed where what was fed ends.
#ifndef ZORVIK_PLAYBACK_REMUX_TIME_LINE_H_
#define ZORVIK_PLAYBACK_REMUX_TIME_LINE_H_

#include "zorvik/playback/ts_demux.h"

namespace zorvik {

class RemuxTimeLine {
 public:
  // A segment continues the time line when a medium it shares with what
  // was fed starts within this much (100 ns) of where that medium's fed
  // times go on: far more than the rounding and the small holes of a cut
  // stream, far less than a restart or a missing segment.
  static constexpr long long kContinueTolerance = 5000000;

  // Places the next segment by its earliest clocks before anything of it
  // is fed. True when its time line restarted or jumped and it was joined
  // at the end of what was fed.
  bool Place(const TsEarliestClocks& clocks);
  // A 90 kHz clock of the placed segment on the output, in 100 ns; a first
  // segment that Place found no clock in starts at this one.
  long long Time(long long clock);
  // What reached the generator, in output times.
  void FedVideo(long long decode, long long shown);
  // `length`: the frame's duration, 0 when unknown.
  void FedAudio(long long time, long long length = 0);
  // Where a sound frame that starts at `time` goes: one that starts inside
  // the frame fed before it (an encoder restarted on a running clock) moves
  // to where that frame ends, so no sound is lost or played twice.
  long long AudioSlot(long long time) const;
  // The latest presentation time fed plus its medium's last step; 0 before
  // anything was fed.
  long long FedEnd() const;

 private:
  struct Line {
    bool fed = false;
    long long last = 0;  // the last decode time
    long long step = 0;  // between the last two decode times
    long long shown = 0;  // the latest presentation time
    void Add(long long decode, long long presented);
    long long Next() const { return last + step; }
    long long End() const { return shown + step; }
  };

  bool Continues(const TsEarliestClocks& clocks) const;
  long long At(long long clock) const;

  // Rounding of the 90 kHz clocks and of the frame times stays below this.
  static constexpr long long kOverlapTolerance = 10000;

  long long m_llOrigin = -1;  // a 90 kHz clock of the placed segment
  long long m_llOriginTicks = 0;  // where it lies on the output, 90 kHz
  Line m_video;
  Line m_audio;
  long long m_llAudioEnd = 0;  // where the last sound frame fed ends; 0 when unknown
};

}  // namespace zorvik

#endif  // ZORVIK_PLAYBACK_REMUX_TIME_LINE_H_

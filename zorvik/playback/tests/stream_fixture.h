// Media made by ffmpeg (a 6 s FLV, a 60 s HLS list of TS segments and a 12 s
// one with B-frames, 24 pictures a second with a 440 Hz tone) served on loopback by
// testing/stream_server, for the network player's tests.
#ifndef ZORVIK_PLAYBACK_TESTS_STREAM_FIXTURE_H_
#define ZORVIK_PLAYBACK_TESTS_STREAM_FIXTURE_H_

#include <memory>
#include <string>
#include <vector>

#include "testing/support/child_process.h"

namespace zorvik_nplayer_test {

class StreamFixture {
 public:
  // Makes the media in a new folder below the working directory and starts
  // the server; ok() tells whether both worked.
  StreamFixture();
  ~StreamFixture();
  bool ok() const { return ok_; }
  const std::string& dir() const { return dir_; }
  const std::string& port() const { return port_; }
  std::string RequestLog() const;
  // Segment names of an HLS list with their duration texts: list.m3u8 (60 s)
  // or blist.m3u8 (12 s with B-frames).
  std::vector<std::string> Segments(std::vector<std::string>* durations,
                                    const std::string& list = "list.m3u8") const;

  // Makes live/a.flv (1280x720) and live/a-480p.flv (854x480), 20 s each
  // with a key frame a second, for the server's /live/ paths.
  bool MakeLiveMedia();
  // Sets a live file's speed factor and stall switch on the server
  // (GET /control?<query>); true once the server has answered 200.
  bool Control(const std::string& query) const;

  // A list entry (address with the port, host, path) as the player takes it.
  std::wstring Entry(const std::string& path) const;
  // Entries ended as a list.
  static std::wstring EndList(std::wstring entries);

 private:
  bool ok_ = false;
  std::string dir_;
  std::string port_;
  std::unique_ptr<vx_testing::ChildProcess> server_;
};

}  // namespace zorvik_nplayer_test

#endif  // ZORVIK_PLAYBACK_TESTS_STREAM_FIXTURE_H_

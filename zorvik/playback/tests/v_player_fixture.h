// Recording sets for the recording-set player's tests, made once per test
// program with the shared Python set writer, and the small file helpers
// the tests use on them.
#ifndef ZORVIK_PLAYBACK_TESTS_V_PLAYER_FIXTURE_H_
#define ZORVIK_PLAYBACK_TESTS_V_PLAYER_FIXTURE_H_

#include <cstdint>
#include <string>
#include <vector>

#include "zorvik/foundation/index_file.h"

namespace zorvik_vplayer_test {

// Two 5 s sets (1280x720 at 24 fps, key frames every 2 s): "a" with a
// 440 Hz tone, "b" with 880 Hz, kept in the working directory's
// "vplayer_sets" for the next test process.
class Sets {
 public:
  static const Sets& Get();
  bool ok() const { return ok_; }
  const std::string& dir() const { return dir_; }
  std::string base(const std::string& name) const { return dir_ + "/" + name; }

 private:
  Sets();
  std::string dir_;
  bool ok_ = false;
};

std::string ReadBytes(const std::string& path);
void WriteBytes(const std::string& path, const std::string& bytes);
std::vector<zorvik::SIndexEntry> ReadEntries(const std::string& base);
void WriteEntries(const std::string& base, const std::vector<zorvik::SIndexEntry>& entries);
// Copies a set's three files to a new base name.
void CopySet(const std::string& from, const std::string& to);
// A playlist: each base name ended by a NUL, then an empty path.
std::wstring List(const std::vector<std::string>& bases);
// Runs the shared set writer with these arguments; its stdout.
std::string RunSetWriter(const std::string& arguments);
// Runs a shell command without the sanitizer preload; its stdout, and its
// status in *status.
std::string RunCommand(const std::string& command, int* status);

}  // namespace zorvik_vplayer_test

#endif  // ZORVIK_PLAYBACK_TESTS_V_PLAYER_FIXTURE_H_

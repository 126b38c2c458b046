/*
 * Builds the recording sets the tests play and reads, writes and copies their files as whole byte
 * strings. The first call to Sets::Get in a process either finds finished sets on disk or runs the
 * Python writer through the shell. A file lock lets one process build while the others wait, and a
 * stamp file written last marks the sets as complete. Failures throw nothing here: they show as
 * ok() being false or as an empty string.
 */
#include "zorvik/playback/tests/v_player_fixture.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "testing/support/child_process.h"

namespace zorvik_vplayer_test {

// *status is written only if popen succeeds, so a caller has to check the output too or preset a
// failure. The value is the raw one from pclose, 0 for a clean exit.
std::string RunCommand(const std::string& command, int* status) {
  std::string out;
  // The sanitizer runtime of a sanitized test is not for the tools.
  FILE* pipe = popen(("env -u LD_PRELOAD " + command).c_str(), "r");
  if (!pipe) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
  *status = pclose(pipe);
  return out;
}

std::string RunSetWriter(const std::string& arguments) {
  int status = 0;
  const std::string out = RunCommand(vx_testing::PythonPath() + " " + vx_testing::SourceDir() +
                                  "/testing/recording_set/recording_set.py " + arguments,
                              &status);
  return status == 0 ? out : std::string();
}

Sets::Sets() {
  // CTest runs every case as a process of its own: the sets are made once
  // in the build tree, under a lock, and remade when the writer changes.
  const std::string writer = vx_testing::SourceDir() + "/testing/recording_set/recording_set.py";
  struct stat info {};
  if (stat(writer.c_str(), &info) != 0) return;
  const std::string stamp = std::to_string(info.st_size) + " " + std::to_string(info.st_mtime) + "\n";
  char cwd[4096];
  if (!getcwd(cwd, sizeof cwd)) return;
  // The lock file sits beside the directory, not in it, so remove_all below cannot delete it while
  // it is held.
  dir_ = std::string(cwd) + "/vplayer_sets";
  const int lock = open((dir_ + ".lock").c_str(), O_CREAT | O_RDWR, 0644);
  if (lock < 0) return;
  flock(lock, LOCK_EX);
  // A missing stamp reads as an empty string, which never equals stamp, so the sets are built.
  if (ReadBytes(dir_ + "/stamp") == stamp) {
    ok_ = true;
  } else {
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
    std::filesystem::create_directories(dir_, ignored);
    // Both sets at once, each writer in the background of one shell.
    const std::string run = vx_testing::PythonPath() + " " + writer + " ";
    int status = 0;
    // The second writer runs in the foreground. "made" is printed only if it succeeds and wait
    // then returns success for the first.
    const std::string out = RunCommand("sh -c '" + run + base("a") + " 1280x720 5 440 & a=$!; " + run + base("b") +
                                           " 1280x720 5 880 && wait $a && echo made'",
                                       &status);
    ok_ = status == 0 && out == "made\n";
    // Written last, so an interrupted build leaves no stamp and the next process starts over.
    if (ok_) WriteBytes(dir_ + "/stamp", stamp);
  }
  flock(lock, LOCK_UN);
  close(lock);
}

// Built once per process; a failed build is not retried within it.
const Sets& Sets::Get() {
  static const Sets sets;
  return sets;
}

std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// The file is read as raw structs, and an incomplete entry at its end is dropped.
std::vector<zorvik::SIndexEntry> ReadEntries(const std::string& base) {
  const std::string bytes = ReadBytes(base + ".idx");
  std::vector<zorvik::SIndexEntry> entries(bytes.size() / sizeof(zorvik::SIndexEntry));
  if (!entries.empty()) memcpy(entries.data(), bytes.data(), entries.size() * sizeof(zorvik::SIndexEntry));
  return entries;
}

void WriteEntries(const std::string& base, const std::vector<zorvik::SIndexEntry>& entries) {
  WriteBytes(base + ".idx", std::string(reinterpret_cast<const char*>(entries.data()),
                                        entries.size() * sizeof(zorvik::SIndexEntry)));
}

void CopySet(const std::string& from, const std::string& to) {
  for (const char* ext : {".264", ".aac", ".idx"}) WriteBytes(to + ext, ReadBytes(from + ext));
}

// {"a", "b"} becomes a NUL b NUL NUL. Characters are widened one by one, so paths should be plain
// ASCII.
std::wstring List(const std::vector<std::string>& bases) {
  std::wstring list;
  for (const std::string& base : bases) {
    list += std::wstring(base.begin(), base.end());
    list += L'\0';
  }
  list += L'\0';
  return list;
}

}  // namespace zorvik_vplayer_test

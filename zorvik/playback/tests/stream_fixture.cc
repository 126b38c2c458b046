#include "zorvik/playback/tests/stream_fixture.h"

#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

namespace zorvik_nplayer_test {

namespace {

bool RunCommand(const std::string& command) { return system(command.c_str()) == 0; }

std::wstring Wide(const std::string& s) { return std::wstring(s.begin(), s.end()); }

}  // namespace

StreamFixture::StreamFixture() {
  char dir[] = "nplayer_media_XXXXXX";
  if (!mkdtemp(dir)) return;
  char* cwd = getcwd(nullptr, 0);
  dir_ = std::string(cwd) + "/" + dir;
  free(cwd);
  const std::string source =
      " -f lavfi -i testsrc=size=320x240:rate=24 -f lavfi -i sine=frequency=440:sample_rate=48000"
      " -ac 2 -c:v libx264 -preset ultrafast -g 24 -pix_fmt yuv420p -c:a aac -b:a 96k ";
  if (!RunCommand("ffmpeg -nostdin -loglevel error -y" + source + "-t 6 -f flv " + dir_ + "/a.flv")) return;
  if (!RunCommand("ffmpeg -nostdin -loglevel error -y" + source +
                  "-t 60 -bsf:v h264_mp4toannexb -f hls -hls_time 4 -hls_list_size 0 -hls_segment_type mpegts "
                  "-hls_segment_filename " +
                  dir_ + "/seg%03d.ts " + dir_ + "/list.m3u8")) {
    return;
  }
  server_.reset(new vx_testing::ChildProcess(
      {vx_testing::PythonPath(), vx_testing::SourceDir() + "/testing/stream_server/stream_server.py", "--root", dir_,
       "--log", dir_ + "/requests.log"}));
  std::string line;
  if (!server_->ReadLine(&line, 10000) || line.rfind("PORT ", 0) != 0) return;
  port_ = line.substr(5);
  ok_ = true;
}

StreamFixture::~StreamFixture() {
  server_.reset();
  if (!dir_.empty()) RunCommand("rm -rf '" + dir_ + "'");
}

std::string StreamFixture::RequestLog() const {
  std::ifstream in(dir_ + "/requests.log");
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<std::string> StreamFixture::Segments(std::vector<std::string>* durations) const {
  std::ifstream in(dir_ + "/list.m3u8");
  std::vector<std::string> names;
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("#EXTINF:", 0) == 0) {
      durations->push_back(line.substr(8, line.find(',') - 8));
    } else if (!line.empty() && line[0] != '#') {
      names.push_back(line);
    }
  }
  return names;
}

std::wstring StreamFixture::Entry(const std::string& path) const {
  std::wstring out = Wide("127.0.0.1:" + port_);
  out.push_back(0);
  out += L"127.0.0.1";
  out.push_back(0);
  out += Wide(path);
  out.push_back(0);
  return out;
}

std::wstring StreamFixture::EndList(std::wstring entries) {
  entries.push_back(0);
  entries.push_back(0);
  return entries;
}

}  // namespace zorvik_nplayer_test

/*
 * Makes test media with ffmpeg in a fresh folder, serves it from a Python child process on
 * loopback and builds the zero-separated lists the player takes. The constructor sets ok_ as its
 * last step, so an early return leaves ok() false while the destructor still removes what was
 * made. The server announces its port on its first output line, and Entry and Control both depend
 * on that text, so they need a fixture that is ok.
 */
#include "zorvik/playback/tests/stream_fixture.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>

namespace zorvik_nplayer_test {

namespace {

bool RunCommand(const std::string& command) { return system(command.c_str()) == 0; }

std::wstring Wide(const std::string& s) { return std::wstring(s.begin(), s.end()); }

}  // namespace

StreamFixture::StreamFixture() {
  char dir[] = "nplayer_media_XXXXXX";
  // A failure here leaves dir_ empty, which the destructor and MakeLiveMedia check before they use
  // the folder.
  if (!mkdtemp(dir)) return;
  char* cwd = getcwd(nullptr, 0);
  dir_ = std::string(cwd) + "/" + dir;
  free(cwd);
  // Ends with a space because further options are appended. A later option wins, so the B-frame
  // list's "-preset medium" replaces ultrafast. A key frame every 24 pictures, one second, lets
  // segments be cut at 4 s.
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
  // 12 s with B-frames (decode order differs from presentation order).
  if (!RunCommand("ffmpeg -nostdin -loglevel error -y" + source +
                  "-preset medium -bf 2 -t 12 -f hls -hls_time 4 -hls_list_size 0 -hls_segment_type mpegts "
                  "-hls_segment_filename " +
                  dir_ + "/bseg%03d.ts " + dir_ + "/blist.m3u8")) {
    return;
  }
  server_.reset(new vx_testing::ChildProcess(
      {vx_testing::PythonPath(), vx_testing::SourceDir() + "/testing/stream_server/stream_server.py", "--root", dir_,
       "--log", dir_ + "/requests.log"}));
  std::string line;
  // "PORT 8123" leaves "8123" in port_; another first line, or none in time, leaves the fixture
  // not ok.
  if (!server_->ReadLine(&line, 10000) || line.rfind("PORT ", 0) != 0) return;
  port_ = line.substr(5);
  ok_ = true;
}

StreamFixture::~StreamFixture() {
  // The server goes first, as it reads its media from the folder and logs into it.
  server_.reset();
  if (!dir_.empty()) RunCommand("rm -rf '" + dir_ + "'");
}

bool StreamFixture::MakeLiveMedia() {
  if (dir_.empty()) return false;
  mkdir((dir_ + "/live").c_str(), 0700);
  // Each entry is size and file name around a colon: "854x480:a-480p" makes live/a-480p.flv at
  // 854x480.
  for (const char* kind : {"1280x720:a", "854x480:a-480p"}) {
    std::string size(kind, strchr(kind, ':') - kind);
    std::string name = strchr(kind, ':') + 1;
    if (!RunCommand("ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc=size=" + size +
                    ":rate=24 -f lavfi -i sine=frequency=440:sample_rate=48000 -ac 2 -t 20 -c:v libx264 -preset "
                    "ultrafast -g 24 -bf 0 -pix_fmt yuv420p -c:a aac -b:a 96k -f flv " +
                    dir_ + "/live/" + name + ".flv")) {
      return false;
    }
  }
  return true;
}

bool StreamFixture::Control(const std::string& query) const {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return false;
  // Bounds each send and receive at 10 seconds, so a server that hangs makes this return false
  // instead of blocking the test.
  timeval timeout{10, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof(timeout));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(std::stoi(port_)));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string answer;
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0) {
    std::string request = "GET /control?" + query + " HTTP/1.0\r\n\r\n";
    // MSG_NOSIGNAL turns a connection closed by the server into a failed send; without it SIGPIPE
    // could end the test process.
    if (send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
      char buffer[512];
      ssize_t n;
      while ((n = recv(fd, buffer, sizeof(buffer), 0)) > 0) answer.append(buffer, n);
    }
  }
  close(fd);
  return answer.rfind("HTTP/1.0 200", 0) == 0;
}

std::string StreamFixture::RequestLog() const {
  std::ifstream in(dir_ + "/requests.log");
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Durations are appended to what the caller's vector holds. "#EXTINF:4.000000," gives "4.000000":
// the text starts at 8, and the comma's position less 8 is its length.
std::vector<std::string> StreamFixture::Segments(std::vector<std::string>* durations, const std::string& list) const {
  std::ifstream in(dir_ + "/" + list);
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

// The last entry already ends with a zero, so the finished list ends with three.
std::wstring StreamFixture::EndList(std::wstring entries) {
  entries.push_back(0);
  entries.push_back(0);
  return entries;
}

}  // namespace zorvik_nplayer_test

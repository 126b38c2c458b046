#include "zorvik/net/text_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>

namespace ZORVIK_NET_NAMESPACE {
namespace {

unsigned FitSide(float side, unsigned limit) {
  const uint64_t truncated = static_cast<uint64_t>(side);
  const uint64_t rounded = (truncated + 3) & ~uint64_t{3};
  return rounded < limit ? static_cast<unsigned>(rounded) : limit;
}

}  // namespace

size_t strlcpy(char* dst, const char* src, size_t size) {
  if (!src) src = "";
  const size_t length = strlen(src);
  if (dst && size > 0) {
    const size_t copied = length < size - 1 ? length : size - 1;
    memcpy(dst, src, copied);
    dst[copied] = '\0';
  }
  return length;
}

size_t strlcat(char* dst, const char* src, size_t size) {
  if (!src) src = "";
  if (!dst) return strlen(src);
  const size_t used = strnlen(dst, size);
  if (used == size) return size + strlen(src);
  return used + strlcpy(dst + used, src, size - used);
}

void GetFilePathname(char* path, char* dir, char* name) {
  if (!path || !dir || !name) return;
  const size_t length = strlen(path);
  if (length < 2) return;
  const char* separator = nullptr;
  for (const char* p = path; *p; ++p) {
    if (*p == '/' || *p == '\\') separator = p;
  }
  if (!separator) {
    strcpy(dir, ".");
    memmove(name, path, length + 1);
    return;
  }
  const size_t dir_length = static_cast<size_t>(separator - path);
  // name first: dir may alias path.
  memmove(name, separator + 1, length - dir_length);
  memmove(dir, path, dir_length);
  dir[dir_length] = '\0';
}

int ReadIni(char* text, unsigned length, const char* key, char* out, unsigned size) {
  if (!text || !key || !out) return 0;
  const size_t key_length = strlen(key);
  const char* end = text + length;
  const char* line = text;
  while (line < end && *line) {
    const char* line_end = line;
    while (line_end < end && *line_end && *line_end != '\n' && *line_end != '\r') ++line_end;
    const char* equals = static_cast<const char*>(memchr(line, '=', line_end - line));
    if (equals && static_cast<size_t>(equals - line) == key_length &&
        memcmp(line, key, key_length) == 0) {
      const size_t value_length = static_cast<size_t>(line_end - equals - 1);
      if (value_length >= size) return -2;
      memcpy(out, equals + 1, value_length);
      out[value_length] = '\0';
      return static_cast<int>(value_length);
    }
    line = line_end;
    while (line < end && (*line == '\n' || *line == '\r')) ++line;
  }
  return -1;
}

bool FileExist(const char* path) {
  if (!path) return false;
  FILE* file = fopen(path, "rb");
  if (!file) return false;
  fclose(file);
  return true;
}

bool CreateFolder(const char* path) { return path && mkdir(path, 0755) == 0; }

bool DirExist(const char*) { return false; }
time_t GetFileTime_Modify(const char*) { return 0; }
int GetTimeZone() { return 0; }

void GetProcessStat(float* cpu, float* memory, float* threads) {
  for (float* out : {cpu, memory, threads}) {
    if (out) *out = 0;
  }
}

void GetNetStat(unsigned* sent, unsigned* received) {
  if (sent) *sent = 0;
  if (received) *received = 0;
}

unsigned GetPhysicalMemSize() { return 1; }

int checkkbhit() {
  termios saved{};
  const bool terminal = tcgetattr(STDIN_FILENO, &saved) == 0;
  if (terminal) {
    termios raw = saved;
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    tcsetattr(STDIN_FILENO, TCSANOW, &raw);
  }
  const int flags = fcntl(STDIN_FILENO, F_GETFL);
  fcntl(STDIN_FILENO, F_SETFL, flags | O_NONBLOCK);
  unsigned char key = 0;
  const ssize_t got = read(STDIN_FILENO, &key, 1);
  fcntl(STDIN_FILENO, F_SETFL, flags);
  if (terminal) tcsetattr(STDIN_FILENO, TCSANOW, &saved);
  return got == 1 ? key : 0;
}

void CleanConsole() {
  fputs("\033[2J\033[H", stdout);
  fflush(stdout);
}

void CalcDispSize(unsigned src_width, unsigned src_height, unsigned box_width, unsigned box_height,
                  unsigned& out_width, unsigned& out_height) {
  out_width = box_width;
  out_height = box_height;
  if (!src_width || !src_height || !box_width || !box_height) return;
  const float source_aspect = static_cast<float>(src_width) / static_cast<float>(src_height);
  const float box_aspect = static_cast<float>(box_width) / static_cast<float>(box_height);
  if (source_aspect > box_aspect) {
    out_height = FitSide(static_cast<float>(box_width) / source_aspect, box_height);
  } else {
    out_width = FitSide(static_cast<float>(box_height) * source_aspect, box_width);
  }
}

}  // namespace ZORVIK_NET_NAMESPACE

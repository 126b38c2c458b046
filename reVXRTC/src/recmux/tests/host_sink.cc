#include "recmux/tests/host_sink.h"

#include <cstdio>
#include <string>

#include "recmux/tests/recmux_libraries.h"

namespace {

struct NamedSink {
  std::string name;
  recmux_test::LineSink sink;
};

}  // namespace

extern "C" void* HostSinkCreate(const char* name) {
  // Lives to the end of the process: the libraries' exit handlers may log.
  NamedSink* named = new NamedSink();
  named->name = name;
  return &named->sink;
}

extern "C" int HostSinkCount(const void* sink, const char* text) {
  return static_cast<const recmux_test::LineSink*>(sink)->Count(text);
}

extern "C" void HostSinkPrint(const void* sink) {
  for (const std::string& line : static_cast<const recmux_test::LineSink*>(sink)->Lines()) {
    std::printf("%s", line.c_str());
  }
}

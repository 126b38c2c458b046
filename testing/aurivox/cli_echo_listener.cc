// The tool's echo listener as a real object of the library's interface, so
// a sanitized library may check the type it calls through.
#include <cstdio>

#include "aurivox/api/IEchoListener.h"

namespace {

class CliEchoListener : public IEchoListener {
 public:
  void EchoDetected() override {}
  void AecEnabled(bool on) override { printf("AecEnabled %d\n", on ? 1 : 0); }
  void DelayChanged(int delay) override { printf("DelayChanged %d\n", delay); }
};

}  // namespace

extern "C" void* AurivoxCliEchoListener(void) {
  static CliEchoListener listener;
  return static_cast<IEchoListener*>(&listener);
}

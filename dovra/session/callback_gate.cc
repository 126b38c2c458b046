#include "dovra/session/callback_gate.h"

namespace dovra {

int& CallbackGateDepth() {
  thread_local int depth = 0;
  return depth;
}

}  // namespace dovra

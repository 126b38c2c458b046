// What tests see of and script in the stand-in: the ordered call record,
// failures to inject, odd written counts, and a thread that calls every
// face of the caller's callback factory.
#ifndef TESTING_VXSM_STANDIN_CONTROL_H_
#define TESTING_VXSM_STANDIN_CONTROL_H_

#include <cstdint>
#include <string>

#include "modules/PySealClient/vxsm_interfaces.h"

namespace vxsm {

void Record(const std::string& line);
// Records |call| and answers the failure scripted for it, or 0.
int32_t Enter(const std::string& call, const std::string& detail = std::string());
// The written count scripted for stream updates, when one is.
bool ScriptedWritten(int32_t* written);
bool ThreadCallbacksOn();
bool InitCallbacksOn();

// The callback factory of the newest client (one reference held here).
void SetCurrentFactory(VXE2EE::Core::IVXE2EECallbackFactory* factory);
// Calls every operation of every face from a thread of its own and waits.
void CallEveryFaceFromThread();
// The same on the calling thread.
void CallEveryFace();

}  // namespace vxsm

#endif  // TESTING_VXSM_STANDIN_CONTROL_H_

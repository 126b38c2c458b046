// The window module usually starts the toolkit; a process without it starts
// it here on first use (main thread).
#ifndef MODULES_DESKOPS_TOOLKIT_H_
#define MODULES_DESKOPS_TOOLKIT_H_

#include "modules/common/desktop/screens.h"

namespace deskops {

// False, with a log line, when there is no display.
using desktop::EnsureToolkit;

}  // namespace deskops

#endif  // MODULES_DESKOPS_TOOLKIT_H_

#include "modules/scenegl/module_functions.h"

#include "modules/gfxsupport/render_config.h"

void Initialize() { g_Config.Init(); }

void Finalize() { g_Config.Final(); }

bool CheckCompatible(void*, int, unsigned long, bool) { return false; }

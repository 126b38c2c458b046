// The renderer module's plain functions.
#ifndef MODULES_SCENEGL_MODULE_FUNCTIONS_H_
#define MODULES_SCENEGL_MODULE_FUNCTIONS_H_

// The configuration is read once when the module loads; these keep the
// module's calling sequence and do nothing more.
void Initialize();
void Finalize();
// No window and renderer type is reported compatible here.
bool CheckCompatible(void* window, int type, unsigned long flags, bool strict = false);

#endif  // MODULES_SCENEGL_MODULE_FUNCTIONS_H_

// The functions of the system information module.
#ifndef MODULES_PYMACSYS_MACSYS_FUNCTIONS_H_
#define MODULES_PYMACSYS_MACSYS_FUNCTIONS_H_

#include "modules/common/py_compat.h"

bool InitPyMacSys(PyObject* module);

// Seconds since the system started, suspended time included.
double NSProcessInfo_processInfo_systemUptime();
// The locale identifier of the environment ("de_DE"); prints and returns
// its Windows locale code, 0 when it has none.
PyObject* NSLocale_currentLocale_localeIdentifier();
int NSLocale_windowsLocaleCodeFromLocaleIdentifier();
// The machine's platform id, or None.
PyObject* get_IOPlatformUUID();
// Whether the host's name resolves to an address there is a route to.
bool IsConnectedToInternet(char* host);
// The value of |key| in the application's information dictionary, else the
// default (None for none).
PyObject* get_NSBundle_mainBundle_infoDictionary(char* key, char* fallback);
// (width, height) of a screen in single precision; (0.0, 0.0) for none.
PyObject* get_NSScreen_screens_size(int index);
PyObject* get_NSTemporaryDirectory();
// The window module's main window and menu bar; unknown handles are None.
bool is_NSApplication_mainWindow(void* window);
int get_NSMainMenuHeight();
bool IsNSWindowHovered(void* window);
// Sets the process-wide automatic window tabbing flag; always true.
bool allowsAutomaticWindowTabbing(bool allow);

#endif  // MODULES_PYMACSYS_MACSYS_FUNCTIONS_H_

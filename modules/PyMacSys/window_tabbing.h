// The process-wide automatic window tabbing flag, off until the application
// turns it on. Exported, so that any library in the process reads the one
// flag.
#ifndef MODULES_PYMACSYS_WINDOW_TABBING_H_
#define MODULES_PYMACSYS_WINDOW_TABBING_H_

extern "C" {
__attribute__((visibility("default"))) bool NSWindow_allowsAutomaticWindowTabbing();
__attribute__((visibility("default"))) void NSWindow_setAllowsAutomaticWindowTabbing(bool allow);
}

#endif  // MODULES_PYMACSYS_WINDOW_TABBING_H_

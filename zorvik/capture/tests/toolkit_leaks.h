// For test programs that open GTK windows: the toolkit keeps its start-up
// allocations for the life of the process, which the leak checker would
// report. Included by one file of each such program, which also exports
// the symbol (LINKER:--export-dynamic-symbol=__lsan_default_suppressions):
// the runtime finds it only among exported names, so it keeps default
// visibility in a build that hides the rest.
#ifndef ZORVIK_CAPTURE_TESTS_TOOLKIT_LEAKS_H_
#define ZORVIK_CAPTURE_TESTS_TOOLKIT_LEAKS_H_

#if defined(__SANITIZE_ADDRESS__)
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_suppressions() {
  return "leak:libgtk-3.so\nleak:libgdk-3.so\nleak:libglib-2.0.so\nleak:libgobject-2.0.so\n"
         "leak:libgio-2.0.so\nleak:libfontconfig.so\nleak:libpango\nleak:libharfbuzz.so\n"
         "leak:libX11.so\nleak:libcairo.so\nleak:libatk\n";
}
#endif

#endif  // ZORVIK_CAPTURE_TESTS_TOOLKIT_LEAKS_H_

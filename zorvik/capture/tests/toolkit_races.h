// For test programs that run a GLib main loop with windows: the toolkit's
// libraries are not instrumented. GLib's main loop and cairo's caches lock
// with futexes and atomics of their own, which the thread checker does not
// see, so a source queued by a worker and freed by the loop, or a cairo
// object made on one thread and copied on another, looks unordered; the X
// client library and the GL dispatch library take their display locks in
// either order between themselves. Included by one file of each such
// program, which also exports the symbol
// (LINKER:--export-dynamic-symbol=__tsan_default_suppressions): the runtime
// finds it only among exported names.
#ifndef ZORVIK_CAPTURE_TESTS_TOOLKIT_RACES_H_
#define ZORVIK_CAPTURE_TESTS_TOOLKIT_RACES_H_

extern "C" __attribute__((visibility("default"))) const char* __tsan_default_suppressions() {
  return "called_from_lib:libglib-2.0.so.0\ncalled_from_lib:libcairo.so.2\n"
         "deadlock:libX11.so.6\ndeadlock:libGLX.so.0\n";
}

#endif  // ZORVIK_CAPTURE_TESTS_TOOLKIT_RACES_H_

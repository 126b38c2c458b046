/* A host in C that loads the engine with global symbols, then both recording
 * libraries with lazy binding and local symbols, as the meeting shell does,
 * and checks that each library's lines reach only the sink given to it.
 * Arguments: the engine library, the folder of the recording libraries. */
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "recmux/tests/host_sink.h"

typedef int (*SetLogSinkFn)(void*);
typedef int (*CreateFn)(void**);
typedef int (*ReleaseFn)(void*);

/* Counts failed checks; the exit status at the end of main depends on it. */
static int failures = 0;

/* Records a failure and goes on, so one run shows every check that fails. */
static void Check(int ok, const char* what) {
  if (!ok) {
    fprintf(stderr, "FAILED: %s\n", what);
    failures++;
  }
}

static void* Open(const char* path, int flags) {
  void* handle = dlopen(path, flags);
  if (!handle) fprintf(stderr, "cannot load %s: %s\n", path, dlerror());
  return handle;
}

/* Accepts a null handle and reports each missing name, so main can look up all entries first and
   test them together. */
static void* Find(void* handle, const char* name) {
  void* entry = handle ? dlsym(handle, name) : NULL;
  if (!entry) fprintf(stderr, "no entry %s\n", name);
  return entry;
}

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: %s <libVXRTC.so> <library folder>\n", argv[0]);
    return 2;
  }
  /* Each library gets a sink of its own, so a line that strays can be traced to where it landed. */
  void* engine_sink = HostSinkCreate("engine");
  void* writer_sink = HostSinkCreate("librecmux_mc");
  void* transcoder_sink = HostSinkCreate("librecmux");
  char path[4096];

  /* The engine must come first and with RTLD_GLOBAL, since that puts its symbols in reach of the
     libraries loaded afterwards. This is the situation under test: a recording library that bound
     a shared name to the engine's copy would log into the engine's sink. */
  void* engine = Open(argv[1], RTLD_NOW | RTLD_GLOBAL);
  snprintf(path, sizeof(path), "%s/librecmux_mc.so", argv[2]);
  /* RTLD_LOCAL keeps this library's symbols out of the lookup for the next one, which exports a
     SetLogSink as well. */
  void* writer = Open(path, RTLD_LAZY | RTLD_LOCAL);
  snprintf(path, sizeof(path), "%s/librecmux.so", argv[2]);
  void* transcoder = Open(path, RTLD_LAZY | RTLD_LOCAL);
  /* Without all three libraries no later check makes sense, so the run stops here with status 1. */
  if (!engine || !writer || !transcoder) return 1;

  SetLogSinkFn engine_set_sink = (SetLogSinkFn)Find(engine, "SetLogSink");
  ReleaseFn engine_release = (ReleaseFn)Find(engine, "ReleaseRecordingPlayer");
  SetLogSinkFn writer_set_sink = (SetLogSinkFn)Find(writer, "SetLogSink");
  CreateFn create_factory = (CreateFn)Find(writer, "CreateMediaComponentFactory");
  ReleaseFn release_factory = (ReleaseFn)Find(writer, "ReleaseMediaComponentFactory");
  SetLogSinkFn transcoder_set_sink = (SetLogSinkFn)Find(transcoder, "SetLogSink");
  CreateFn create_transcoder = (CreateFn)Find(transcoder, "CreateSpeakerRecordTranscoder");
  ReleaseFn release_transcoder = (ReleaseFn)Find(transcoder, "ReleaseSpeakerRecordTranscoder");
  if (!engine_set_sink || !engine_release || !writer_set_sink || !create_factory || !release_factory ||
      !transcoder_set_sink || !create_transcoder || !release_transcoder) {
    return 1;
  }
  /* Three entries named SetLogSink, each its own library's. */
  Check(engine_set_sink != writer_set_sink && writer_set_sink != transcoder_set_sink &&
            engine_set_sink != transcoder_set_sink,
        "three distinct SetLogSink entries");

  /* The sinks go in before any call that is meant to log, because the counts below are exact. */
  Check(engine_set_sink(engine_sink), "engine SetLogSink");
  Check(writer_set_sink(writer_sink), "librecmux_mc SetLogSink");
  Check(transcoder_set_sink(transcoder_sink), "librecmux SetLogSink");

  /* One line from each library. */
  Check(!engine_release(NULL), "engine refuses a null player");
  /* The refusal is itself logged, and it goes to the sink installed just above, which the null
     call does not replace. */
  Check(!writer_set_sink(NULL), "librecmux_mc refuses a null sink");
  void* made = NULL;
  /* The first create also sets the log tag to vxrtc, so it has to come before the release calls
     whose tagged lines are counted. */
  Check(create_transcoder(&made) && made, "librecmux creates a transcoder");
  Check(release_transcoder(made), "librecmux releases it");
  Check(!release_transcoder(NULL), "librecmux refuses null");
  void* factory = NULL;
  Check(create_factory(&factory) && factory, "librecmux_mc creates a factory");
  Check(release_factory(factory), "librecmux_mc releases it");

  /* The one refused null player is expected to leave two lines naming the function, one of them an
     error. */
  Check(HostSinkCount(engine_sink, "[ReleaseRecordingPlayer]") == 2 && HostSinkCount(engine_sink, "[ERROR]") == 1,
        "engine lines in the engine's sink");
  /* Zero counts matter as much as the exact ones: they show that no call to the other two
     libraries ended up in the engine's logging. */
  Check(HostSinkCount(engine_sink, "SpeakerRecordTranscoder") == 0 && HostSinkCount(engine_sink, "[SetLogSink]") == 0,
        "no library line in the engine's sink");
  /* Comes from the refused null sink alone; creating and releasing the factory must add no second
     such message. */
  Check(HostSinkCount(writer_sink, "[vx_utility][ERROR][SetLogSink]") == 1 && HostSinkCount(writer_sink, "parameters are nullptr") == 1,
        "librecmux_mc's line in its sink with its own tag");
  Check(HostSinkCount(writer_sink, "Transcoder") == 0 && HostSinkCount(writer_sink, "[ReleaseRecordingPlayer]") == 0,
        "no other line in librecmux_mc's sink");
  /* Two releases ran, one with the transcoder and one with null. Each logs "In" at INFO, which
     makes two, and only the null one goes on to log an error, which makes one. */
  Check(HostSinkCount(transcoder_sink, "[vxrtc][INFO][ReleaseSpeakerRecordTranscoder]") == 2 &&
            HostSinkCount(transcoder_sink, "[vxrtc][ERROR][ReleaseSpeakerRecordTranscoder]") == 1,
        "librecmux's lines in its sink, tagged by its first create");
  Check(HostSinkCount(transcoder_sink, "[SetLogSink]") == 0 && HostSinkCount(transcoder_sink, "[ReleaseRecordingPlayer]") == 0,
        "no other line in librecmux's sink");
  /* Printed whatever the outcome, so a wrong count can be compared with the actual lines. */
  HostSinkPrint(engine_sink);
  HostSinkPrint(writer_sink);
  HostSinkPrint(transcoder_sink);
  printf("failures=%d\n", failures);
  /* Status 0 means that every check held, 1 a failed check or load, and 2 wrong arguments. */
  return failures == 0 ? 0 : 1;
}

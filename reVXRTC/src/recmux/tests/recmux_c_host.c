/* A host in C that loads the engine with global symbols, then both recording
 * libraries with lazy binding and local symbols, as the meeting shell does,
 * and checks that each library's lines reach only the sink given to it.
 * Arguments: the engine library, the folder of the recording libraries. */
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define MAX_LINES 64

/* A vx_utility::LogSink laid out by hand: the vtable holds the two
 * destructor slots, OnLogMessage and SetDumpScopeLog. */
struct Sink {
  void* const* vtable;
  const char* name;
  int count;
  char lines[MAX_LINES][512];
};

static void SinkDestroy(struct Sink* sink) { (void)sink; }
static void SinkOnLogMessage(struct Sink* sink, const char* text, int severity) {
  (void)severity;
  if (sink->count < MAX_LINES) {
    snprintf(sink->lines[sink->count], sizeof(sink->lines[0]), "%s", text);
  }
  sink->count++;
}
static void SinkSetDumpScopeLog(struct Sink* sink, int enable) {
  (void)sink;
  (void)enable;
}

static void* const kSinkVtable[] = {(void*)SinkDestroy, (void*)SinkDestroy, (void*)SinkOnLogMessage,
                                    (void*)SinkSetDumpScopeLog};

typedef int (*SetLogSinkFn)(void*);
typedef int (*CreateFn)(void**);
typedef int (*ReleaseFn)(void*);

static int failures = 0;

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

static void* Find(void* handle, const char* name) {
  void* entry = handle ? dlsym(handle, name) : NULL;
  if (!entry) fprintf(stderr, "no entry %s\n", name);
  return entry;
}

/* Lines of the sink holding `text`. */
static int Count(const struct Sink* sink, const char* text) {
  int n = 0;
  for (int i = 0; i < sink->count && i < MAX_LINES; ++i) n += strstr(sink->lines[i], text) != NULL;
  return n;
}

static void Dump(const struct Sink* sink) {
  for (int i = 0; i < sink->count && i < MAX_LINES; ++i) printf("%s: %s", sink->name, sink->lines[i]);
}

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: %s <libVXRTC.so> <library folder>\n", argv[0]);
    return 2;
  }
  static struct Sink engine_sink = {kSinkVtable, "engine", 0, {{0}}};
  static struct Sink writer_sink = {kSinkVtable, "librecmux_mc", 0, {{0}}};
  static struct Sink transcoder_sink = {kSinkVtable, "librecmux", 0, {{0}}};
  char path[4096];

  void* engine = Open(argv[1], RTLD_NOW | RTLD_GLOBAL);
  snprintf(path, sizeof(path), "%s/librecmux_mc.so", argv[2]);
  void* writer = Open(path, RTLD_LAZY | RTLD_LOCAL);
  snprintf(path, sizeof(path), "%s/librecmux.so", argv[2]);
  void* transcoder = Open(path, RTLD_LAZY | RTLD_LOCAL);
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

  Check(engine_set_sink(&engine_sink), "engine SetLogSink");
  Check(writer_set_sink(&writer_sink), "librecmux_mc SetLogSink");
  Check(transcoder_set_sink(&transcoder_sink), "librecmux SetLogSink");

  /* One line from each library. */
  Check(!engine_release(NULL), "engine refuses a null player");
  Check(!writer_set_sink(NULL), "librecmux_mc refuses a null sink");
  void* made = NULL;
  Check(create_transcoder(&made) && made, "librecmux creates a transcoder");
  Check(release_transcoder(made), "librecmux releases it");
  Check(!release_transcoder(NULL), "librecmux refuses null");
  void* factory = NULL;
  Check(create_factory(&factory) && factory, "librecmux_mc creates a factory");
  Check(release_factory(factory), "librecmux_mc releases it");

  Check(Count(&engine_sink, "[ReleaseRecordingPlayer]") == 2 && Count(&engine_sink, "[ERROR]") == 1,
        "engine lines in the engine's sink");
  Check(Count(&engine_sink, "SpeakerRecordTranscoder") == 0 && Count(&engine_sink, "[SetLogSink]") == 0,
        "no library line in the engine's sink");
  Check(Count(&writer_sink, "[vx_utility][ERROR][SetLogSink]") == 1 && Count(&writer_sink, "parameters are nullptr") == 1,
        "librecmux_mc's line in its sink with its own tag");
  Check(Count(&writer_sink, "Transcoder") == 0 && Count(&writer_sink, "[ReleaseRecordingPlayer]") == 0,
        "no other line in librecmux_mc's sink");
  Check(Count(&transcoder_sink, "[vxrtc][INFO][ReleaseSpeakerRecordTranscoder]") == 2 &&
            Count(&transcoder_sink, "[vxrtc][ERROR][ReleaseSpeakerRecordTranscoder]") == 1,
        "librecmux's lines in its sink, tagged by its first create");
  Check(Count(&transcoder_sink, "[SetLogSink]") == 0 && Count(&transcoder_sink, "[ReleaseRecordingPlayer]") == 0,
        "no other line in librecmux's sink");
  Dump(&engine_sink);
  Dump(&writer_sink);
  Dump(&transcoder_sink);

  /* The sinks are statics of this program; detach them before the
   * libraries' exit handlers run. */
  engine_set_sink(NULL);
  transcoder_set_sink(NULL);
  printf("failures=%d\n", failures);
  return failures == 0 ? 0 : 1;
}

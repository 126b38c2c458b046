/* Loads the engine the way the meeting library does and drives its entry
 * points through dlsym only. Exit code 0 when everything behaved. */
#include <dlfcn.h>
#include <stdbool.h>
#include <stdio.h>

typedef bool (*SetLogSinkFn)(void*);
typedef bool (*CreateFn)(void**);
typedef bool (*ReleaseFn)(void*);

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: %s libVXRTC.so\n", argv[0]);
        return 2;
    }
    void* library = dlopen(argv[1], RTLD_GLOBAL | RTLD_LAZY);
    if (library == NULL) {
        fprintf(stderr, "dlopen: %s\n", dlerror());
        return 1;
    }
    SetLogSinkFn set_log_sink = (SetLogSinkFn)dlsym(library, "SetLogSink");
    CreateFn create_instance = (CreateFn)dlsym(library, "CreateInstance");
    ReleaseFn release_instance = (ReleaseFn)dlsym(library, "ReleaseInstance");
    CreateFn create_player = (CreateFn)dlsym(library, "CreateRecordingPlayer");
    ReleaseFn release_player = (ReleaseFn)dlsym(library, "ReleaseRecordingPlayer");
    if (!set_log_sink || !create_instance || !release_instance || !create_player || !release_player) {
        fprintf(stderr, "missing entry point\n");
        return 1;
    }
    int failures = 0;
    failures += !set_log_sink(NULL);
    failures += create_instance(NULL);
    failures += release_instance(NULL);
    void* conductor = NULL;
    failures += !create_instance(&conductor);
    failures += conductor == NULL;
    /* A conductor that was never initialised releases cleanly. */
    failures += !release_instance(conductor);
    failures += release_player(NULL);
    void* player = NULL;
    failures += !create_player(&player);
    failures += player == NULL;
    failures += !release_player(player);
    /* Stays loaded for the process, as in the meeting library. */
    if (failures != 0) {
        fprintf(stderr, "%d checks failed\n", failures);
        return 1;
    }
    printf("OK\n");
    return 0;
}

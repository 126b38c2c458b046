/* A library named like the engine: when anything loads it, it leaves a
   marker file, so a test can show the real engine came from elsewhere. */
#include <stdio.h>
#include <stdlib.h>

__attribute__((constructor)) static void LeaveMarker(void) {
  const char* path = getenv("DOVRA_DECOY_MARKER");
  FILE* file = path ? fopen(path, "w") : NULL;
  if (file) {
    fputs("decoy loaded\n", file);
    fclose(file);
  }
}

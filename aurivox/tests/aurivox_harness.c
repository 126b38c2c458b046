/* Loads Aurivox.so from this program's folder as its callers do (dlopen
 * with RTLD_LAZY | RTLD_LOCAL, dlsym of the three exports) and calls the
 * instance by slot number only, so a moved slot or a changed export fails
 * here. Prints one line per check; exit status 0 when all hold. */
#include <dlfcn.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

typedef void* (*GetInstance)(void);
typedef void (*DeleteInstance)(void*);
typedef void (*LogCallback)(const char*, unsigned);

static int g_failures;
static char g_last_line[512];

static void Check(int ok, const char* what) {
  printf("%s %s\n", ok ? "ok" : "FAILED", what);
  if (!ok) ++g_failures;
}

static void OnLog(const char* text, unsigned length) {
  if (length >= sizeof g_last_line) length = sizeof g_last_line - 1;
  memcpy(g_last_line, text, length);
  g_last_line[length] = '\0';
}

static void* Slot(void* object, int slot) { return (*(void***)object)[slot]; }

int main(void) {
  char path[4096] = {0};
  ssize_t n = readlink("/proc/self/exe", path, sizeof path - 32);
  if (n <= 0) return 2;
  path[n] = '\0';
  strcpy(strrchr(path, '/') + 1, "Aurivox.so");

  void* library = dlopen(path, RTLD_LAZY | RTLD_LOCAL);
  Check(library != NULL, "dlopen");
  if (!library) {
    fprintf(stderr, "%s\n", dlerror());
    return 1;
  }
  GetInstance get = (GetInstance)dlsym(library, "fnGetAurivoxInstance");
  DeleteInstance del = (DeleteInstance)dlsym(library, "fnDeleteAurivoxInstance");
  LogCallback* log = (LogCallback*)dlsym(library, "gp_zorvik_log");
  Check(get && del && log, "three exports");
  if (!get || !del || !log) return 1;
  Check(*log == NULL, "gp_zorvik_log starts null");
  Check(dlsym(library, "dummyfuncaurivox") == NULL, "dummyfuncaurivox stays local");
  del(NULL);

  void* instance = get();
  Check(instance != NULL, "fnGetAurivoxInstance");

  int (*set_format)(void*, int, int, int) = (int (*)(void*, int, int, int))Slot(instance, 0);
  Check(set_format(instance, 24, 2, 48000) == (int)0x80070057, "slot 0 set_format refuses 24 bits");
  Check(set_format(instance, 16, 2, 48000) == 0, "slot 0 set_format takes 16-bit stereo");

  void (*set_parameter)(void*, int, void*) = (void (*)(void*, int, void*))Slot(instance, 4);
  set_parameter(instance, 24, (void*)&OnLog);
  Check(*log == &OnLog, "slot 4 parameter 24 sets the exported callback");
  char name[] = "harness";
  set_parameter(instance, 22, name);

  ((void (*)(void*))Slot(instance, 12))(instance);
  Check(strstr(g_last_line, "[harness] (detect_duetto_for_cap_ren_delay)") != NULL, "slot 12 logs");
  ((void (*)(void*))Slot(instance, 13))(instance);
  Check(strstr(g_last_line, "[harness] (detect_duetto_for_new_comer)") != NULL, "slot 13 logs");

  int16_t capture[960];
  uint8_t out[sizeof capture];
  for (int i = 0; i < 960; ++i) capture[i] = (int16_t)(i * 13);
  int (*process)(void*, uint8_t*, uint8_t*, uint8_t*, int) =
      (int (*)(void*, uint8_t*, uint8_t*, uint8_t*, int))Slot(instance, 1);
  /* The default (webinar) road's noise reducer holds the first blocks back. */
  int returned = process(instance, (uint8_t*)capture, NULL, out, (int)sizeof capture);
  Check(returned >= 0 && returned <= (int)sizeof capture && returned % 4 == 0, "slot 1 process_data");

  float (*level)(void*, int) = (float (*)(void*, int))Slot(instance, 3);
  Check(level(instance, 1) == -1.0f, "slot 3 render peak unmeasured");
  ((void (*)(void*, uint8_t*, int))Slot(instance, 2))(instance, (uint8_t*)capture, (int)sizeof capture);
  Check(level(instance, 0) > 0.0f, "slot 2 feed_audio moves the meter");

  ((void (*)(void*, int))Slot(instance, 14))(instance, 0);
  ((void (*)(void*, int))Slot(instance, 15))(instance, 70);
  ((void (*)(void*, int))Slot(instance, 16))(instance, 0);

  Check(((int (*)(void*))Slot(instance, 19))(instance) == 0, "slot 19 is_device_type_headphone");
  Check(((float (*)(void*))Slot(instance, 22))(instance) == 0.0f, "slot 22 GetCaptureVolumeDB");
  char device[] = "no-such-source";
  ((void (*)(void*, void*))Slot(instance, 28))(instance, device);
  char back[64] = {0};
  ((void (*)(void*, void*))Slot(instance, 29))(instance, back);
  Check(strcmp(back, device) == 0, "slots 28 and 29 device id");
  Check(((int (*)(void*))Slot(instance, 26))(instance) == 0, "slot 26 GetCaptureVolume");

  uint8_t inline_flag = 7;
  set_parameter(instance, 19, &inline_flag);
  inline_flag = 9;
  ((void (*)(void*, int, void*))Slot(instance, 5))(instance, 19, &inline_flag);
  Check(inline_flag == 1, "slot 5 get_parameter");

  set_parameter(instance, 24, NULL);
  Check(*log == NULL, "parameter 24 with null clears the callback");
  del(instance);
  /* Not closed, as callers keep it: the FFT library it loads keeps planner
   * memory for the process, which the leak checker would call lost once
   * unloaded. */
  printf("%d failed\n", g_failures);
  return g_failures ? 1 : 0;
}

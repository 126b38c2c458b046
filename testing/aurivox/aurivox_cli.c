/* Runs WAV files through an Aurivox.so instance as its callers do: dlopen
 * with RTLD_LAZY | RTLD_LOCAL, the instance called by slot only.
 *
 *   aurivox_cli [options] cap.wav ren.wav|- out.wav
 *
 * The capture file sets the format (16-bit or float, 1 or 2 channels); the
 * render file must match it and is padded with silence. Blocks are 10 ms.
 * out.wav receives exactly the bytes each call returned, in order. Log lines
 * of the library go to stderr; with --calls, one line per call to stdout. */
#include <dlfcn.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

typedef void* (*GetInstance)(void);
typedef void (*DeleteInstance)(void*);

/* Indexes into the instance's table of function pointers, counted from 0. Slot checks no range or
   type, so a number that does not match the library's layout calls some other function with these
   arguments. */
enum {
  kSlotSetFormat = 0,
  kSlotProcess = 1,
  kSlotSetParameter = 4,
  kSlotSetEchoListener = 8,
  kSlotNewComer = 13,
  kSlotInputVolume = 14,
  kSlotOutputVolume = 15,
  kSlotOutputMute = 16,
};

/* ReadWav fills this. After a success the caller owns data and frees it; bytes is the count really
   read, which is below the chunk's declared size when the file is cut short. */
struct Wav {
  uint16_t tag, channels, bits;
  uint32_t rate;
  uint8_t* data;
  size_t bytes;
};

/* Relies on the C++ ABI placing the pointer to the virtual table in the object's first word. The
   caller casts the entry to its real signature and passes the object itself as the first argument. */
static void* Slot(void* object, int slot) { return (*(void***)object)[slot]; }

/* The top byte is widened to unsigned before the shift, since a value of 128 or more shifted by 24
   would overflow an int. Bytes 10 27 00 00 (hex) give 0x2710, or 10000. */
static uint32_t Le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24; }
static uint16_t Le16(const uint8_t* p) { return (uint16_t)(p[0] | p[1] << 8); }

/* 0 on success; a message on stderr otherwise. */
static int ReadWav(const char* path, struct Wav* wav) {
  FILE* f = fopen(path, "rb");
  if (!f) {
    fprintf(stderr, "aurivox_cli: cannot open %s\n", path);
    return -1;
  }
  uint8_t head[12];
  int fmt_seen = 0;
  /* Must come before the first jump to bad, which frees wav->data. */
  memset(wav, 0, sizeof *wav);
  if (fread(head, 1, 12, f) != 12 || memcmp(head, "RIFF", 4) || memcmp(head + 8, "WAVE", 4)) goto bad;
  /* Walks the chunks up to the first data chunk; a file that ends before one fails at the header
     read. Other chunks are skipped with the pad byte that keeps chunks even, so one of 27 bytes
     moves the position by 28. */
  for (;;) {
    uint8_t chunk[8];
    if (fread(chunk, 1, 8, f) != 8) goto bad;
    uint32_t size = Le32(chunk + 4);
    if (!memcmp(chunk, "fmt ", 4)) {
      uint8_t fmt[40];
      /* The upper bound keeps the read inside fmt; 40 bytes is the length of the extensible form. */
      if (size < 16 || size > sizeof fmt || fread(fmt, 1, size, f) != size) goto bad;
      wav->tag = Le16(fmt);
      wav->channels = Le16(fmt + 2);
      wav->rate = Le32(fmt + 4);
      wav->bits = Le16(fmt + 14);
      /* The extensible form keeps the real format tag in the first two bytes of its subformat
         field, at offset 24. Storing it here lets the check below and the output header treat the
         file as plain PCM or float. */
      if (wav->tag == 0xFFFE && size >= 26) wav->tag = Le16(fmt + 24);
      fmt_seen = 1;
    } else if (!memcmp(chunk, "data", 4)) {
      if (!fmt_seen || size > (1u << 30)) goto bad;
      /* An empty chunk still gets a non-null pointer, so a render file without samples is passed
         on as silence, not as an absent render signal. */
      wav->data = malloc(size ? size : 1);
      if (!wav->data) goto bad;
      wav->bytes = fread(wav->data, 1, size, f);
      break;
    } else if (fseek(f, (long)size + (size & 1), SEEK_CUR) != 0) {
      goto bad;
    }
  }
  fclose(f);
  if (!((wav->tag == 1 && wav->bits == 16) || (wav->tag == 3 && wav->bits == 32)) || wav->channels < 1 ||
      wav->channels > 2) {
    fprintf(stderr, "aurivox_cli: %s: only 16-bit PCM or 32-bit float, 1 or 2 channels\n", path);
    free(wav->data);
    return -1;
  }
  return 0;
bad:
  fclose(f);
  free(wav->data);
  fprintf(stderr, "aurivox_cli: %s is not a WAV file this tool reads\n", path);
  return -1;
}

/* Runs twice: first with 0 to reserve the 44 bytes, leaving the position where the audio starts,
   then with the final count. Fields are copied in host byte order, which matches WAV on a
   little-endian machine. For 16-bit stereo at 48000 Hz, align is 4 and byte_rate 192000. */
static int WriteHeader(FILE* f, const struct Wav* format, uint32_t bytes) {
  uint8_t h[44];
  uint32_t align = format->channels * format->bits / 8;
  memcpy(h, "RIFF", 4);
  /* The RIFF size leaves out its own 8-byte header: 44 - 8 = 36, plus the audio. */
  uint32_t v[] = {36 + bytes};
  memcpy(h + 4, v, 4);
  memcpy(h + 8, "WAVEfmt ", 8);
  uint32_t sixteen = 16, rate = format->rate, byte_rate = format->rate * align;
  uint16_t tag = format->tag, ch = format->channels, al = (uint16_t)align, bits = format->bits;
  memcpy(h + 16, &sixteen, 4);
  memcpy(h + 20, &tag, 2);
  memcpy(h + 22, &ch, 2);
  memcpy(h + 24, &rate, 4);
  memcpy(h + 28, &byte_rate, 4);
  memcpy(h + 32, &al, 2);
  memcpy(h + 34, &bits, 2);
  memcpy(h + 36, "data", 4);
  memcpy(h + 40, &bytes, 4);
  return fseek(f, 0, SEEK_SET) == 0 && fwrite(h, 1, 44, f) == 44 ? 0 : -1;
}

static void OnLog(const char* text, unsigned length) {
  fwrite(text, 1, length, stderr);
  if (length == 0 || text[length - 1] != '\n') fputc('\n', stderr);
}

/* The echo listener handed to the instance: a real object of the library's
 * interface (cli_echo_listener.cc). */
void* AurivoxCliEchoListener(void);

static void Usage(void) {
  fprintf(stderr,
          "usage: aurivox_cli [--preset N] [--declick] [--param ID=BYTE]... [--new-comer] [--muted]\n"
          "                   [--volumes IN,OUT] [--library PATH] [--calls] cap.wav ren.wav|- out.wav\n");
}

int main(int argc, char** argv) {
  int preset = 1, declick = 0, new_comer = 0, muted = 0, calls = 0;
  int input_volume = 50, output_volume = 100;
  int param_ids[32], param_values[32], params = 0;
  const char* library_path = NULL;
  int i = 1;
  /* Needs two dashes, so a lone "-" for the render file ends the options and stays positional. */
  for (; i < argc && argv[i][0] == '-' && argv[i][1] == '-'; ++i) {
    if (!strcmp(argv[i], "--preset") && i + 1 < argc) {
      preset = atoi(argv[++i]);
    } else if (!strcmp(argv[i], "--declick")) {
      declick = 1;
    } else if (!strcmp(argv[i], "--new-comer")) {
      new_comer = 1;
    } else if (!strcmp(argv[i], "--muted")) {
      muted = 1;
    } else if (!strcmp(argv[i], "--calls")) {
      calls = 1;
    } else if (!strcmp(argv[i], "--volumes") && i + 1 < argc &&
               sscanf(argv[i + 1], "%d,%d", &input_volume, &output_volume) == 2) {
      /* The condition has already parsed the pair; a malformed one falls through to the usage
         text. */
      ++i;
    } else if (!strcmp(argv[i], "--library") && i + 1 < argc) {
      library_path = argv[++i];
    } else if (!strcmp(argv[i], "--param") && i + 1 < argc && params < 32 &&
               sscanf(argv[i + 1], "%d=%d", &param_ids[params], &param_values[params]) == 2) {
      ++params;
      ++i;
    } else {
      Usage();
      return 2;
    }
  }
  if (argc - i != 3) {
    Usage();
    return 2;
  }
  const char* cap_path = argv[i];
  const char* ren_path = argv[i + 1];
  const char* out_path = argv[i + 2];

  char path[4096] = {0};
  if (!library_path) {
    /* readlink adds no terminator, and the 32 bytes held back leave room for it and for the
       library name. /opt/t/aurivox_cli becomes /opt/t/Aurivox.so. */
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 32);
    if (n <= 0) return 2;
    path[n] = '\0';
    strcpy(strrchr(path, '/') + 1, "Aurivox.so");
    library_path = path;
  }

  struct Wav cap, ren;
  /* With "-" nothing else fills ren, and its null data later selects the null render pointer. */
  memset(&ren, 0, sizeof ren);
  if (ReadWav(cap_path, &cap) != 0) return 1;
  if (strcmp(ren_path, "-") != 0) {
    if (ReadWav(ren_path, &ren) != 0) return 1;
    /* Bits need no comparison: ReadWav accepts tag 1 only with 16 bits and tag 3 only with 32. */
    if (ren.tag != cap.tag || ren.channels != cap.channels || ren.rate != cap.rate) {
      fprintf(stderr, "aurivox_cli: the render file's format differs from the capture's\n");
      return 1;
    }
  }

  void* library = dlopen(library_path, RTLD_LAZY | RTLD_LOCAL);
  if (!library) {
    fprintf(stderr, "aurivox_cli: %s\n", dlerror());
    return 1;
  }
  GetInstance get = (GetInstance)dlsym(library, "fnGetAurivoxInstance");
  DeleteInstance del = (DeleteInstance)dlsym(library, "fnDeleteAurivoxInstance");
  if (!get || !del) {
    fprintf(stderr, "aurivox_cli: %s lacks the entry points\n", library_path);
    return 1;
  }
  void* instance = get();
  if (!instance) return 1;
  void (*set_parameter)(void*, int, void*) = (void (*)(void*, int, void*))Slot(instance, kSlotSetParameter);
  /* The last argument's meaning depends on the id: here it is the callback itself, further down
     the address of an int or a byte. */
  set_parameter(instance, 24, (void*)&OnLog);
  char name[] = "cli";
  set_parameter(instance, 22, name);
  /* Parameters that set_format reads (estimation on the audio thread) go
   * first. */
  for (int p = 0; p < params; ++p) {
    uint8_t value = (uint8_t)param_values[p];
    if (param_ids[p] == 19) set_parameter(instance, 19, &value);
  }
  int (*set_format)(void*, int, int, int) = (int (*)(void*, int, int, int))Slot(instance, kSlotSetFormat);
  int status = set_format(instance, cap.bits, cap.channels, (int)cap.rate);
  if (status != 0) {
    fprintf(stderr, "aurivox_cli: set_format refused (0x%08x)\n", (unsigned)status);
    return 1;
  }
  set_parameter(instance, 3, &preset);
  uint8_t on = 1;
  if (declick) set_parameter(instance, 27, &on);
  /* Sends the whole list in command-line order, so id 19 goes out a second time. Coming after the
     preset and declick calls, an explicit --param has the last word in the order of calls. */
  for (int p = 0; p < params; ++p) {
    uint8_t value = (uint8_t)param_values[p];
    set_parameter(instance, param_ids[p], &value);
  }
  ((void (*)(void*, void*))Slot(instance, kSlotSetEchoListener))(instance, AurivoxCliEchoListener());
  if (new_comer) ((void (*)(void*))Slot(instance, kSlotNewComer))(instance);
  /* A device at a usable volume: at 0 the instance counts as muted. */
  ((void (*)(void*, int))Slot(instance, kSlotInputVolume))(instance, input_volume);
  ((void (*)(void*, int))Slot(instance, kSlotOutputVolume))(instance, output_volume);
  if (muted) ((void (*)(void*, int))Slot(instance, kSlotOutputMute))(instance, 1);

  /* Opened only once the format is accepted, so a refused run does not truncate an existing file. */
  FILE* out = fopen(out_path, "wb");
  if (!out || WriteHeader(out, &cap, 0) != 0) {
    fprintf(stderr, "aurivox_cli: cannot write %s\n", out_path);
    return 1;
  }
  const size_t align = (size_t)cap.channels * cap.bits / 8;
  /* 16-bit stereo at 48000 Hz gives 4 * 480 = 1920 bytes. The division rounds down, so 11025 Hz
     gives 110 frames. */
  const size_t block = align * (cap.rate / 100);
  uint8_t* capture_block = calloc(1, block);
  uint8_t* render_block = calloc(1, block);
  uint8_t* out_block = calloc(1, block);
  /* A rate below 100 makes block 0, and the loop below would then never advance. */
  if (!capture_block || !render_block || !out_block || block == 0) return 1;
  int (*process)(void*, uint8_t*, uint8_t*, uint8_t*, int) =
      (int (*)(void*, uint8_t*, uint8_t*, uint8_t*, int))Slot(instance, kSlotProcess);
  uint32_t written = 0;
  int call = 0;
  /* Only whole blocks are processed: with 1920-byte blocks, 5000 bytes make two calls and the last
     1160 are left out. */
  for (size_t at = 0; at + block <= cap.bytes; at += block, ++call) {
    memcpy(capture_block, cap.data + at, block);
    memset(render_block, 0, block);
    /* With 2500 render bytes and 1920-byte blocks, the second call copies 580 and the other 1340
       stay zero, which is silence in both formats. */
    if (ren.data && at < ren.bytes) memcpy(render_block, ren.data + at, ren.bytes - at < block ? ren.bytes - at : block);
    int r = process(instance, capture_block, ren.data ? render_block : NULL, out_block, (int)block);
    if (calls) printf("call %d returns %d\n", call, r);
    /* Checked before the write, which would otherwise read past out_block. */
    if (r < 0 || (size_t)r > block) {
      fprintf(stderr, "aurivox_cli: call %d returned %d for a block of %zu bytes\n", call, r, block);
      return 1;
    }
    if (r > 0 && fwrite(out_block, 1, (size_t)r, out) != (size_t)r) return 1;
    /* Counts bytes returned, not consumed, since a call may return less than a block. */
    written += (uint32_t)r;
  }
  /* fclose is checked too, because buffered data may fail to reach the disk only then. */
  if (WriteHeader(out, &cap, written) != 0 || fclose(out) != 0) return 1;
  set_parameter(instance, 24, NULL);
  del(instance);
  free(capture_block);
  free(render_block);
  free(out_block);
  free(cap.data);
  free(ren.data);
  /* The library stays loaded, as its callers keep it. */
  return 0;
}

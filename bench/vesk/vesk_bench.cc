// Decode and fit of a large JPEG, and text images cold (a new face each
// time) and warm (the same face), with the process's peak RSS.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "modules/gfxsupport/platform/image_codecs.h"
#include "vesk/font/veskfont.h"
#include "vesk/image/image_library.h"

namespace {

double PeakRssMb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// A 4000 x 3000 JPEG of a colour ramp, written once and removed at exit.
struct TempFile {
  std::string path;
  ~TempFile() { std::remove(path.c_str()); }
};

const std::string& BigJpeg() {
  static const TempFile file{[] {
    std::string p = "/tmp/vesk_bench_" + std::to_string(getpid()) + ".jpg";
    CGImage* image = CGImage::Create(4000, 3000);
    for (int y = 0; y < 3000; ++y) {
      uint8_t* row = image->Data() + static_cast<long>(y) * image->BytesPerRow();
      for (int x = 0; x < 4000; ++x) {
        row[4 * x] = static_cast<uint8_t>(x / 16);
        row[4 * x + 1] = static_cast<uint8_t>(y / 12);
        row[4 * x + 2] = static_cast<uint8_t>((x + y) / 28);
        row[4 * x + 3] = 255;
      }
    }
    cairo_surface_mark_dirty(image->Surface());
    MacUtil::WriteJPEG(*image, p, 90);
    image->Release();
    return p;
  }()};
  return file.path;
}

void BM_DecodeAndFitJpeg(benchmark::State& state) {
  std::wstring path(BigJpeg().begin(), BigJpeg().end());
  for (auto _ : state) {
    CGImage* image = LoadImageEx(path.c_str(), 1920, 1080, nullptr, true, 0);
    if (!image) {
      state.SkipWithError("load failed");
      break;
    }
    image->Release();
  }
  state.counters["peak_rss_mb"] = PeakRssMb();
}
BENCHMARK(BM_DecodeAndFitJpeg)->Unit(benchmark::kMillisecond);

void TextImages(benchmark::State& state, bool cold) {
  const wchar_t* text = L"Twenty chars of text";
  int n = 0;
  for (auto _ : state) {
    // A colour option makes a new face string, so nothing of the last call's
    // parsing applies; the font caches below stay warm either way.
    std::wstring face = L"DejaVu Sans";
    if (cold) face += L"&fgcolor = 255, " + std::to_wstring(n++ % 256) + L", 0, 0";
    FontRect rect{};
    ClearType mode = NoClearType;
    bool plain = false;
    CGImage* image = CreateFontImageEx(face.c_str(), text, Default, &rect, &mode, &plain, 12.0f, 0, 0, 0);
    if (!image) {
      state.SkipWithError("no image");
      break;
    }
    image->Release();
  }
  state.counters["images_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["peak_rss_mb"] = PeakRssMb();
}
void BM_TextImageNewFace(benchmark::State& state) { TextImages(state, true); }
void BM_TextImageSameFace(benchmark::State& state) { TextImages(state, false); }
BENCHMARK(BM_TextImageNewFace);
BENCHMARK(BM_TextImageSameFace);

}  // namespace

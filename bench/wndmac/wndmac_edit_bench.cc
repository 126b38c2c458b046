// The edit field's line count on a private X server (Xvfb, started here
// when no display is set): microseconds per GetLineCount on a 10 KB text,
// beside a bare PangoLayout of the same text, font and width.
#include <benchmark/benchmark.h>
#include <gtk/gtk.h>

#include <string>

#include "bench/wndmac/bench_session.h"
#include "modules/wndmac/edit/vesk_edit.h"

namespace {

constexpr int kWidth = 300;

wndmac_bench::BenchSession& session() {
  static auto* s = new wndmac_bench::BenchSession("class Core(QuietCore):\n    pass\n");
  return *s;
}

// Every ninth step, starting with i = 0, adds a newline and the others add a word, so the text
// opens with an empty line followed by lines of eight words. The loop may overshoot, and substr
// then cuts to exactly 10240 bytes, possibly inside a word.
std::string TenKilobytes() {
  std::string text;
  for (int i = 0; text.size() < 10 * 1024; ++i) text += (i % 9 ? "word" + std::to_string(i) + " " : "\n");
  return text.substr(0, 10 * 1024);
}

void BM_GetLineCount(benchmark::State& state) {
  // Called for its effect: the display and the application must be ready before the edit is built.
  session();
  CVeskEdit edit(nullptr, nullptr, 0, true, 'L', false, false, true, true, false, kWidth, 200);
  edit.SetFont(L"DejaVu Sans", 12);
  std::string text = TenKilobytes();
  edit.SetText(text.data(), static_cast<int>(text.size()));
  int lines = 0;
  // The text is set once, outside the timing, so later iterations ask again about unchanged text.
  for (auto _ : state) benchmark::DoNotOptimize(lines = edit.GetLineCount());
  if (lines < 2) state.SkipWithError("no lines counted");
  state.counters["lines"] = lines;
}
BENCHMARK(BM_GetLineCount)->Unit(benchmark::kMicrosecond);

void BM_BarePangoLayout(benchmark::State& state) {
  session();
  GtkWidget* widget = gtk_text_view_new();
  // A new widget has a floating reference; sinking it makes it ours, to be released by the unref
  // at the end.
  g_object_ref_sink(widget);
  PangoFontDescription* font = pango_font_description_from_string("DejaVu Sans 12");
  std::string text = TenKilobytes();
  int lines = 0;
  // A new layout each time, because Pango keeps computed lines until something changes and a
  // reused layout would time little more than a lookup.
  for (auto _ : state) {
    PangoLayout* layout = pango_layout_new(gtk_widget_get_pango_context(widget));
    pango_layout_set_font_description(layout, font);
    // Pango counts in 1/1024 units: 300 becomes 307200.
    pango_layout_set_width(layout, kWidth * PANGO_SCALE);
    pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
    pango_layout_set_text(layout, text.data(), static_cast<int>(text.size()));
    benchmark::DoNotOptimize(lines = pango_layout_get_line_count(layout));
    g_object_unref(layout);
  }
  pango_font_description_free(font);
  g_object_unref(widget);
  state.counters["lines"] = lines;
}
BENCHMARK(BM_BarePangoLayout)->Unit(benchmark::kMicrosecond);

}  // namespace

// Paint time of the latency chart for a short and a long series, drawn by the
// control's own paint routine into a bitmap (no window, no screen transfer).
#include <benchmark/benchmark.h>
#include <wx/app.h>
#include <wx/bitmap.h>
#include <wx/dcmemory.h>
#include <wx/init.h>
#include <wx/settings.h>

#include <cstdio>
#include <vector>

#include "controls/chart_painter.h"

namespace {

// Builds n results one minute apart. Latency cycles through 20..109 by (i*37)%90; for example, i=3
// gives 20+111%90 = 41 ms. Every result with i%17 == 5 (5, 22, 39, …) becomes a timeout with
// latency -1, so the painter meets gaps in the line.
std::vector<ScanResult> series(int n)
{
    std::vector<ScanResult> results;
    results.reserve(n);
    for (int i = 0; i < n; ++i) {
        ScanResult r;
        r.scanned_at = 1717200000 + i * 60;
        r.latency_ms = 20 + (i * 37) % 90;
        r.status = ProbeStatus::Available;
        if (i % 17 == 5) {
            r.status = ProbeStatus::Timeout;
            r.latency_ms = -1;
        }
        results.push_back(r);
    }
    return results;
}

void BM_ChartPaint(benchmark::State& state)
{
    // The series length comes from the benchmark argument, 60 or 10000.
    const std::vector<ScanResult> results = series(static_cast<int>(state.range(0)));
    const wxSize size(800, 300);
    // The 24-bit bitmap, its memory DC, the font and the colour are made once, outside the timed
    // loop, so each iteration measures only chart::paint.
    wxBitmap bitmap(size.x, size.y, 24);
    wxMemoryDC dc(bitmap);
    const wxFont font = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
    const wxColour background = wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE);
    const chart::PaintState paintState{results};
    for (auto _ : state) {
        // The returned plot goes through DoNotOptimize so the paint call cannot be dropped as
        // unused.
        auto plot = chart::paint(dc, size, paintState, background, font);
        benchmark::DoNotOptimize(plot);
    }
    // Items are counted as iterations times series length, so the per-result rate can be compared
    // between the 60 and 10000 runs.
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ChartPaint)->Arg(60)->Arg(10000)->Unit(benchmark::kMillisecond);

// The same long series zoomed to its last hour: the work follows the shown results only.
void BM_ChartPaintZoomed(benchmark::State& state)
{
    const std::vector<ScanResult> results = series(10000);
    const wxSize size(800, 300);
    wxBitmap bitmap(size.x, size.y, 24);
    wxMemoryDC dc(bitmap);
    const wxFont font = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
    // The indices 9940 and 9999 span the final 60 entries, one per minute.
    const chart::PaintState paintState{results, 10000 - 60, 9999};
    for (auto _ : state) {
        // This run uses a white background instead of the system button colour, and it sets no
        // items counter.
        auto plot = chart::paint(dc, size, paintState, *wxWHITE, font);
        benchmark::DoNotOptimize(plot);
    }
}
BENCHMARK(BM_ChartPaintZoomed)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // Benchmark flags are removed from argc/argv here, before the toolkit parses the remaining
    // arguments.
    benchmark::Initialize(&argc, argv);
    // An application object is installed before wxEntryStart, so the toolkit initialises without a
    // real main window.
    wxApp::SetInstance(new wxApp);
    // Without a display the toolkit cannot start, so the program exits with 1 before any benchmark
    // runs.
    if (!wxEntryStart(argc, argv)) {
        std::fprintf(stderr, "cannot start the GUI toolkit (no display?)\n");
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    wxEntryCleanup();
    return 0;
}

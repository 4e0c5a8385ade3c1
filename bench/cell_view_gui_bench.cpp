// Cell view speed: painting a scrolled view of 1,000 / 10,000 / 100,000 rows
// of 20 columns, a burst of 1,000 cell colour changes followed by one repaint,
// sorting 10,000 rows by a numeric and by a text column, and what a list
// rebuild costs the way a window does it: rows of 10 columns added one by one
// to a shown view, then the columns fitted to their texts.
// Needs a display: xvfb-run -a -s "-screen 0 1280x1024x24" cell_view_gui_bench
#include <benchmark/benchmark.h>
#include <wx/app.h>
#include <wx/frame.h>
#include <wx/init.h>
#include <wx/log.h>
#include <wx/sizer.h>
#include <wx/wx.h>

#include <algorithm>
#include <map>
#include <memory>
#include <random>
#include <vector>

#include "controls/cell_view.h"
#include "controls/cell_view_default_data_source.h"

namespace {

constexpr unsigned kColumns = 20;

// Counts the cells a paint asks for, so a benchmark can tell that it really painted.
class CountingSource : public wxCellViewDefaultDataSource {
public:
    wxString GetCellText(unsigned row, unsigned col) const override
    {
        ++asked;
        return wxCellViewDefaultDataSource::GetCellText(row, col);
    }
    mutable long asked = 0;
};

std::unique_ptr<CountingSource> MakeSource(int rows, unsigned seed = 1)
{
    auto source = std::make_unique<CountingSource>();
    source->AddColumn(wxColumn("Host", 140, 0, true));
    wxColumn latency("Latency", 70, 1, true);
    latency.SetSortType(wxColumn::kSortNumeric);
    source->AddColumn(latency);
    for (unsigned c = 2; c < kColumns; ++c)
        source->AddColumn(wxColumn(wxString::Format("S%u", c), 60, 1, false));

    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> ms(1, 5000);
    const wxString roles[] = {"Edge", "core", "Web", "db", "MAIL", "vpn"};
    // One measured row is copied and its texts changed: filling 100,000 rows
    // this way does not measure 2,000,000 texts. (Copies share the model's id,
    // which nothing here looks at.)
    wxArrayString texts;
    texts.Add("host");
    texts.Add("1 ms");
    for (unsigned c = 2; c < kColumns; ++c)
        texts.Add(wxString::Format("%d ms", c * 7));
    const wxRow model(texts);
    for (int i = 0; i < rows; ++i) {
        wxRow row(model);
        row.SetItemText(wxString::Format("%s-%06d.example.net", roles[i % 6], ms(rng)), 0);
        row.SetItemText(wxString::Format("%d ms", ms(rng)), 1);
        source->AddRow(row);
    }
    return source;
}

struct ViewFrame {
    explicit ViewFrame(CountingSource* source)
    {
        frame = new wxFrame(nullptr, wxID_ANY, "bench", wxPoint(0, 0), wxSize(1200, 800));
        view = new wxCellView(frame, wxID_ANY);
        auto* sizer = new wxBoxSizer(wxVERTICAL);
        sizer->Add(view, 1, wxEXPAND);
        frame->SetSizer(sizer);
        view->SetDataSource(source);
        view->SetSelectionMode(wxCellView::kSelectRow);
        frame->Show();
        // Wait for the window to be mapped and painted once.
        const wxLongLong deadline = wxGetLocalTimeMillis() + 10000;
        while (source->asked == 0 && wxGetLocalTimeMillis() < deadline) {
            wxYield();
            wxMilliSleep(5);
        }
    }
    ~ViewFrame()
    {
        view->SetDataSource(nullptr);
        frame->Destroy();
        wxYield();
    }
    void ScrollToMiddle()
    {
        view->Scroll(-1, static_cast<int>(view->GetDataSource()->GetRowCount() / 2));
        view->Update();
    }
    wxFrame* frame = nullptr;
    wxCellView* view = nullptr;
};

void BM_PaintScrolledToMiddle(benchmark::State& state)
{
    auto source = MakeSource(static_cast<int>(state.range(0)));
    ViewFrame vf(source.get());
    vf.ScrollToMiddle();
    long cells = 0;
    for (auto _ : state) {
        const long before = source->asked;
        vf.view->Refresh();
        vf.view->Update();
        cells += source->asked - before;
    }
    if (cells == 0)
        state.SkipWithError("the view did not paint");
    state.counters["cells/paint"] = benchmark::Counter(static_cast<double>(cells) / state.iterations());
    state.counters["rows"] = static_cast<double>(state.range(0));
}
BENCHMARK(BM_PaintScrolledToMiddle)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

void BM_ThousandColourChangesThenRepaint(benchmark::State& state)
{
    auto source = MakeSource(10000);
    ViewFrame vf(source.get());
    vf.ScrollToMiddle();
    std::mt19937 rng(3);
    std::uniform_int_distribution<unsigned> row(0, 9999), col(0, kColumns - 1), channel(0, 255);
    for (auto _ : state) {
        for (int i = 0; i < 1000; ++i)
            source->SetCellBackgroundColour(wxColour(channel(rng), channel(rng), channel(rng)), row(rng), col(rng));
        vf.view->Update();
    }
}
BENCHMARK(BM_ThousandColourChangesThenRepaint)->Unit(benchmark::kMicrosecond);

void SortBench(benchmark::State& state, unsigned col)
{
    auto source = MakeSource(10000, 5);
    std::vector<wxRow> rows;
    for (unsigned r = 0; r < source->GetRowCount(); ++r)
        rows.push_back(source->GetRow(r));
    std::mt19937 rng(9);
    int order = 1;
    for (auto _ : state) {
        state.PauseTiming();
        std::shuffle(rows.begin(), rows.end(), rng);
        source->ClearRows();
        for (const wxRow& r : rows)
            source->AddRow(r);
        state.ResumeTiming();
        source->SetSort(col, order); // no view attached: this is the sort alone
        order = 3 - order;
    }
}

void BM_SortRowsNumeric(benchmark::State& state)
{
    SortBench(state, 1);
}
BENCHMARK(BM_SortRowsNumeric)->Unit(benchmark::kMicrosecond);

void BM_SortRowsText(benchmark::State& state)
{
    SortBench(state, 0);
}
BENCHMARK(BM_SortRowsText)->Unit(benchmark::kMicrosecond);

void BM_RowFromTwentyTexts(benchmark::State& state)
{
    wxArrayString texts;
    for (unsigned c = 0; c < kColumns; ++c)
        texts.Add(wxString::Format("%u ms", c * 13));
    for (auto _ : state) {
        wxRow row(texts);
        benchmark::DoNotOptimize(row.GetHeight());
    }
}
BENCHMARK(BM_RowFromTwentyTexts)->Unit(benchmark::kMicrosecond);

// A list of 10 columns as a window fills it: every row from its texts, the
// cell colours set, then the column widths fitted.
constexpr unsigned kListColumns = 10;

wxArrayString ListTexts(int i)
{
    wxArrayString texts;
    texts.Add(wxString::Format("host-%05d.example.net", i));
    texts.Add(wxString::Format("10.%d.%d.%d", i / 65536 % 256, i / 256 % 256, i % 256));
    for (unsigned c = 2; c < kListColumns; ++c)
        texts.Add(wxString::Format("%d ms", (i * 31 + static_cast<int>(c) * 17) % 997));
    return texts;
}

std::unique_ptr<CountingSource> MakeListSource()
{
    auto source = std::make_unique<CountingSource>();
    source->AddColumn(wxColumn("Host", 100, 0, true));
    source->AddColumn(wxColumn("Address", 100, 0, true));
    for (unsigned c = 2; c < kListColumns; ++c)
        source->AddColumn(wxColumn(wxString::Format("Service %u", c), 100, 1, false));
    source->AddRow(ListTexts(0)); // so that the view paints once before timing
    return source;
}

// The texts are made once: formatting them is the window's work, not the list's.
const std::vector<wxArrayString>& ListTextsUpTo(int rows)
{
    static std::vector<wxArrayString> texts;
    while (static_cast<int>(texts.size()) < rows)
        texts.push_back(ListTexts(static_cast<int>(texts.size())));
    return texts;
}

void FillList(CountingSource& source, int rows, bool batched)
{
    const std::vector<wxArrayString>& texts = ListTextsUpTo(rows);
    if (batched)
        source.BeginUpdate();
    source.ClearRows();
    const wxColour stripe(225, 236, 247);
    for (int i = 0; i < rows; ++i) {
        source.AddRow(texts[i], texts[i][0]);
        for (unsigned c = 0; c < kListColumns; ++c)
            source.SetCellBackgroundColour(i % 2 ? stripe : *wxWHITE, static_cast<unsigned>(i), c);
    }
    source.AutoSizeColumns();
    if (batched)
        source.EndUpdate();
}

// A rebuild of the whole list. Second argument 1: inside BeginUpdate /
// EndUpdate, as the windows rebuild their lists; 0: every change updating the
// view at once.
void BM_RebuildListWithWidthFit(benchmark::State& state)
{
    auto source = MakeListSource();
    ViewFrame vf(source.get());
    const int rows = static_cast<int>(state.range(0));
    ListTextsUpTo(rows);
    for (auto _ : state) {
        FillList(*source, rows, state.range(1) != 0);
        vf.view->Update();
    }
    state.counters["rows"] = rows;
}
BENCHMARK(BM_RebuildListWithWidthFit)
    ->ArgNames({"rows", "batched"})
    ->Args({1000, 1})
    ->Args({8000, 1})
    ->Args({1000, 0})
    ->Args({8000, 0})
    ->Unit(benchmark::kMillisecond);

void BM_FitColumnWidths(benchmark::State& state)
{
    auto source = MakeListSource();
    ViewFrame vf(source.get());
    FillList(*source, static_cast<int>(state.range(0)), true);
    for (auto _ : state)
        source->AutoSizeColumns();
    state.counters["rows"] = static_cast<double>(state.range(0));
}
BENCHMARK(BM_FitColumnWidths)->Arg(1000)->Arg(8000)->Unit(benchmark::kMillisecond);

// Cells edited through GetRow(): every column is measured again, from the
// extents the cells remember.
void BM_FitColumnWidthsAfterRowEdits(benchmark::State& state)
{
    auto source = MakeListSource();
    ViewFrame vf(source.get());
    FillList(*source, static_cast<int>(state.range(0)), true);
    for (auto _ : state) {
        source->GetRow(0).SetItemBackgroundColour(*wxWHITE, 0);
        source->AutoSizeColumns();
    }
    state.counters["rows"] = static_cast<double>(state.range(0));
}
BENCHMARK(BM_FitColumnWidthsAfterRowEdits)->Arg(1000)->Arg(8000)->Unit(benchmark::kMillisecond);

// One result made a cell text longer; the window fits the widths again.
void BM_FitAfterOneGrownCell(benchmark::State& state)
{
    auto source = MakeListSource();
    ViewFrame vf(source.get());
    const int rows = static_cast<int>(state.range(0));
    FillList(*source, rows, true);
    int i = 0;
    for (auto _ : state) {
        const unsigned row = static_cast<unsigned>(i * 7919 % rows);
        source->SetCellText(wxString::Format("%d ms [HTTP:200 grown %d]", i, i), row, 5);
        source->AutoSizeColumns();
        ++i;
    }
    state.counters["rows"] = rows;
}
BENCHMARK(BM_FitAfterOneGrownCell)->Arg(1000)->Arg(8000)->Unit(benchmark::kMicrosecond);

class BenchApp : public wxApp {
public:
    bool OnInit() override { return true; }
};

} // namespace

wxIMPLEMENT_APP_NO_MAIN(BenchApp);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    wxApp::SetInstance(new BenchApp);
    if (!wxEntryStart(argc, argv)) {
        fprintf(stderr, "cannot start the GUI toolkit (no display?)\n");
        return 1;
    }
    delete wxLog::SetActiveTarget(new wxLogStderr);
    wxTheApp->CallOnInit();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    wxTheApp->OnExit();
    wxEntryCleanup();
    return 0;
}

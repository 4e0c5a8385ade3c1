// Gallery page of the latency chart: a day of results with failures, and an
// empty chart.
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "controls/gallery/pages.h"
#include "controls/latency_chart.h"

namespace {

// A fixed series so screenshots of the page are the same on every run: a
// result every five minutes, latency rising through the working day, one
// outage of timeouts, and scattered refused and failed probes.
std::vector<ScanResult> sampleDay()
{
    constexpr std::int64_t kStart = 1717200000;  // a midnight, UTC
    constexpr int kCount = 24 * 12;
    std::uint32_t seed = 12345;
    auto noise = [&seed]() {
        seed = seed * 1103515245u + 12345u;
        return static_cast<int>((seed >> 16) % 21) - 10;
    };
    std::vector<ScanResult> results;
    for (int i = 0; i < kCount; ++i) {
        ScanResult r;
        r.hostname = "gallery.example";
        r.svc_name = "ICMP";
        r.scanned_at = kStart + i * 300;
        const double hour = i / 12.0;
        r.latency_ms = 30 + static_cast<std::int64_t>(25 * std::sin((hour - 6) / 24 * 2 * M_PI) + 25) + noise();
        r.status = ProbeStatus::Available;
        if (i >= 150 && i < 158) {
            r.status = ProbeStatus::Timeout;
            r.latency_ms = -1;
        } else if (i % 53 == 20) {
            r.status = ProbeStatus::Refused;
            r.latency_ms = -1;
        } else if (i % 71 == 40) {
            r.status = ProbeStatus::Error;
            r.latency_ms = -1;
        } else if (i == 200) {
            r.latency_ms = 212;  // one slow answer
        }
        results.push_back(r);
    }
    return results;
}

} // namespace

wxWindow* createChartPage(wxWindow* parent, ThemeManager&)
{
    auto* page = new wxPanel(parent, wxID_ANY);
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    const int gap = page->FromDIP(8);

    sizer->Add(new wxStaticText(page, wxID_ANY, "A day of results (drag to zoom, right click to reset)"), 0, wxALL,
               gap);
    auto* day = new wxLatencyChart(page, wxID_ANY);
    day->SetData(sampleDay());
    sizer->Add(day, 3, wxLEFT | wxRIGHT | wxEXPAND, gap);

    sizer->Add(new wxStaticText(page, wxID_ANY, "No results"), 0, wxALL, gap);
    sizer->Add(new wxLatencyChart(page, wxID_ANY), 1, wxLEFT | wxRIGHT | wxBOTTOM | wxEXPAND, gap);

    page->SetSizer(sizer);
    return page;
}

// Gallery page "cells": a cell view of a thousand sample targets, grouped
// under header rows, striped in the theme's row colours, with service cells
// coloured by outcome. Header clicks sort within the groups.
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include <map>
#include <memory>
#include <random>
#include <vector>

#include "controls/theme_manager.h"
#include "core/translations.h"
#include "controls/cell_view.h"
#include "controls/cell_view_default_data_source.h"
#include "controls/gallery/pages.h"

namespace {

// Cell colours of the target list, by outcome.
const wxColour kAvailable(160, 230, 160);
const wxColour kFailed(255, 170, 170);
const wxColour kTimeout(255, 235, 140);
const wxColour kAlarming(255, 50, 50);
const wxColour kHeaderText(60, 60, 100);

constexpr int kTargets = 1000;
constexpr int kFixedColumns = 3; // host, address, uptime
const char* const kServices[] = {"ICMP", "HTTP", "HTTPS", "DNS", "SSH", "NTP"};
// Groups with the number of targets in each; the first ones are small so that
// the first screen shows several group header rows.
struct SampleGroup {
    const char* name;
    int size;
};
const SampleGroup kGroups[] = {{"Branch routers", 7},   {"Data centre east", 12}, {"Data centre west", 260},
                               {"Office Lyon", 180},    {"VPN gateways", 240},    {"", 301}};

const char* GroupOf(int target)
{
    for (const SampleGroup& g : kGroups) {
        if (target < g.size)
            return g.name;
        target -= g.size;
    }
    return "";
}
const char* const kRoles[] = {"edge", "core", "web", "db", "mail", "vpn", "dns", "backup", "cache", "proxy"};

// Outcome of one sample service: 0 available, 1 timeout, 2 refused, 3 error, 4 alarming timeout, -1 none.
struct SampleTarget {
    wxString group;
    wxArrayString texts;
    std::vector<int> outcomes; // per service column
    double uptime = 0;
};

std::vector<SampleTarget> MakeTargets()
{
    std::mt19937 rng(20240611);
    std::uniform_int_distribution<int> roll(0, 99), latency(1, 180), octet(1, 254);
    std::vector<SampleTarget> targets;
    targets.reserve(kTargets);
    for (int i = 0; i < kTargets; ++i) {
        SampleTarget t;
        t.group = GroupOf(i);
        t.texts.Add(wxString::Format("%s-%03d.example.net", kRoles[i % std::size(kRoles)], i));
        t.texts.Add(wxString::Format("10.%d.%d.%d", i / 250, octet(rng), octet(rng)));
        t.uptime = roll(rng) < 85 ? 95.0 + roll(rng) / 20.0 : 60.0 + roll(rng) * 0.35;
        t.texts.Add(wxString::Format("%.1f%%", t.uptime));
        for (std::size_t s = 0; s < std::size(kServices); ++s) {
            const int r = roll(rng);
            int outcome = r < 78 ? 0 : r < 86 ? 1 : r < 91 ? 2 : r < 94 ? 3 : r < 96 ? 4 : -1;
            if (s > 0 && roll(rng) < 25)
                outcome = -1; // the target has no such service
            t.outcomes.push_back(outcome);
            switch (outcome) {
            case 0:
                t.texts.Add(wxString::Format("%d ms", latency(rng)));
                break;
            case 1:
            case 4:
                t.texts.Add("timeout");
                break;
            case 2:
                t.texts.Add("refused");
                break;
            case 3:
                t.texts.Add("error");
                break;
            default:
                t.texts.Add(tr("common.none"));
                break;
            }
        }
        targets.push_back(std::move(t));
    }
    return targets;
}

wxColour OutcomeColour(int outcome)
{
    switch (outcome) {
    case 0:
        return kAvailable;
    case 1:
        return kTimeout;
    case 2:
    case 3:
        return kFailed;
    case 4:
        return kAlarming;
    default:
        return wxColour();
    }
}

wxColour UptimeColour(double uptime)
{
    return uptime >= 95 ? kAvailable : uptime >= 80 ? kTimeout : kFailed;
}

class CellViewPage : public wxPanel {
public:
    CellViewPage(wxWindow* parent, const Theme& theme) : wxPanel(parent), theme_(theme), targets_(MakeTargets())
    {
        view_ = new wxCellView(this, wxID_ANY, wxDefaultPosition, FromDIP(wxSize(480, 320)));
        auto* sizer = new wxBoxSizer(wxVERTICAL);
        sizer->Add(new wxStaticText(this, wxID_ANY,
                                    wxString::Format("%d sample targets in groups; click Host or Address to sort, "
                                                     "drag or double-click a column border",
                                                     kTargets)),
                   0, wxALL, FromDIP(6));
        sizer->Add(view_, 1, wxEXPAND);
        SetSizer(sizer);

        source_.AddColumn(wxColumn("Host", 0, 0, true));
        source_.AddColumn(wxColumn("Address", 0, 0, true));
        source_.AddColumn(wxColumn("Uptime", 0, 1, false));
        for (const char* service : kServices)
            source_.AddColumn(wxColumn(service, 0, 1, false));
        view_->SetDataSource(&source_);
        view_->SetSelectionMode(wxCellView::kSelectRow);
        view_->SetHoverColour(theme_.hoverColour());

        Fill();
        view_->Bind(wxEVT_CELLVIEW_SORTED, [this](wxCommandEvent&) { Regroup(); });

        // Open in every state at once: sorted by host (the sort mark), a
        // selected target row and a row under the mouse.
        source_.SetSort(0, 1);
        Regroup();
        view_->SelectRowById(source_.GetRowId(4));
        view_->SetHoverRow(7);
    }

    ~CellViewPage() override { view_->SetDataSource(nullptr); }

private:
    // Every group's header row, then its targets in the given order.
    void Fill()
    {
        std::map<wxString, std::vector<int>> byGroup;
        for (int i = 0; i < kTargets; ++i)
            byGroup[targets_[i].group].push_back(i);
        Rebuild(byGroup);
    }

    // After a header click the rows come back sorted across groups; put them
    // back under their headers, keeping the new order inside each group. The
    // view keeps its selection by row id through the rebuild.
    void Regroup()
    {
        std::map<wxString, std::vector<int>> byGroup;
        for (unsigned r = 0; r < source_.GetRowCount(); ++r) {
            auto it = targetOfRow_.find(source_.GetRowId(r));
            if (it != targetOfRow_.end())
                byGroup[targets_[it->second].group].push_back(it->second);
        }
        Rebuild(byGroup);
    }

    void Rebuild(const std::map<wxString, std::vector<int>>& byGroup)
    {
        // Rows are built once, with the host name as id, and reused; a copy keeps its id.
        if (rows_.empty()) {
            for (int i = 0; i < kTargets; ++i) {
                rows_.emplace_back(targets_[i].texts);
                rows_.back().SetId(targets_[i].texts[0]);
                targetOfRow_[rows_.back().GetId()] = i;
            }
        }
        // One layout and one repaint for the whole rebuild.
        source_.BeginUpdate();
        source_.ClearRows();
        auto addGroup = [&](const wxString& name, const std::vector<int>& members) {
            auto& header = headers_[name];
            if (!header) {
                // A header row has every cell, so its colour spans the whole row.
                wxArrayString texts(source_.GetColumnCount(), wxString());
                texts[0] = name.empty() ? tr("target.group_ungrouped") : name;
                header = std::make_unique<wxRow>(texts);
                header->SetId("group:" + name);
            }
            source_.AddRow(*header);
            for (int i : members)
                source_.AddRow(rows_[i]);
        };
        for (const auto& [name, members] : byGroup)
            if (!name.empty())
                addGroup(name, members);
        if (auto it = byGroup.find(wxString()); it != byGroup.end())
            addGroup(wxString(), it->second);
        Colour();
        source_.EndUpdate();
    }

    void Colour()
    {
        const wxFont normal = view_->GetFont();
        const wxFont bold = normal.Bold();
        const unsigned cols = source_.GetColumnCount();
        int stripe = 0;
        for (unsigned r = 0; r < source_.GetRowCount(); ++r) {
            auto it = targetOfRow_.find(source_.GetRowId(r));
            wxRow& row = source_.GetRow(r);
            if (it == targetOfRow_.end()) {
                for (unsigned c = 0; c < cols; ++c) {
                    row.SetItemBackgroundColour(theme_.groupHeaderColour(), c);
                    row.SetItemTextColour(kHeaderText, c);
                    row.SetItemFont(bold, c);
                }
                continue;
            }
            const SampleTarget& target = targets_[it->second];
            const wxColour base = stripe++ % 2 ? theme_.altRowColour() : theme_.rowColour();
            for (unsigned c = 0; c < cols; ++c) {
                const int shade = 2 * static_cast<int>(c);
                wxColour colour((base.Red() - shade + 256) % 256, (base.Green() - shade + 256) % 256, base.Blue());
                if (c == 2)
                    colour = UptimeColour(target.uptime);
                else if (c >= kFixedColumns) {
                    const wxColour outcome = OutcomeColour(target.outcomes[c - kFixedColumns]);
                    if (outcome.IsOk())
                        colour = outcome;
                }
                row.SetItemBackgroundColour(colour, c);
                row.SetItemTextColour(theme_.textColour(), c);
                row.SetItemFont(normal, c);
            }
        }
        source_.RecalcRowHeights();
        source_.AutoSizeColumns();
    }

    const Theme& theme_;
    std::vector<SampleTarget> targets_;
    std::vector<wxRow> rows_;
    std::map<wxString, int> targetOfRow_;
    std::map<wxString, std::unique_ptr<wxRow>> headers_;
    wxCellViewDefaultDataSource source_;
    wxCellView* view_ = nullptr;
};

} // namespace

wxWindow* createCellViewPage(wxWindow* parent, ThemeManager& themes)
{
    return new CellViewPage(parent, themes.current());
}

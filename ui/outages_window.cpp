/*
 * Shows stored outages and per-host downtime for a chosen time range and host or group filter,
 * reading the database off the UI thread. refreshOutages takes the filter from the two choices,
 * cancels any running read and starts loadFigures on the window's BackgroundRunner. showFigures
 * fills the summary, the outage list and the host list when the figures arrive. A one-minute timer
 * and every choice change start a refresh, and a short single-shot timer shows the busy indicator
 * only for slow reads.
 */
#include "ui/outages_window.h"

#include <wx/activityindicator.h>
#include <wx/choice.h>
#include <wx/listctrl.h>
#include <wx/sizer.h>
#include <wx/statline.h>
#include <wx/stattext.h>

#include <algorithm>
#include <ctime>
#include <set>

#include "controls/beveled_panel.h"
#include "controls/gradient_button.h"
#include "controls/theme_manager.h"
#include "core/text_format.h"
#include "core/translations.h"
#include "storage/database_manager.h"
#include "ui/artwork.h"
#include "ui/outage_list.h"

namespace {

// Reads that finish within this many milliseconds never show the busy indicator.
constexpr int kBusyDelayMs = 200;
// Indexed like the range choice and kRangeKeys; 0 means all time.
constexpr std::int64_t kRangeSeconds[] = {3600, 86400, 7 * 86400, 30 * 86400, 0};
const char* const kRangeKeys[] = {"stats.time_range_1h", "stats.time_range_24h", "stats.time_range_7d",
                                  "outages.range_30d", "stats.time_range_all"};

std::int64_t nowSeconds()
{
    return static_cast<std::int64_t>(std::time(nullptr));
}

wxString fromModel(const std::string& text)
{
    return Translations::fromUtf8Lossy(text);
}

}  // namespace

OutagesWindow::OutagesWindow(wxWindow* parent, std::vector<Target> targets, std::shared_ptr<DatabaseManager> database,
                             std::shared_ptr<ThemeManager> themeManager)
    : wxFrame(parent, wxID_ANY, tr("outages.title"), wxDefaultPosition, wxDefaultSize, wxDEFAULT_FRAME_STYLE,
              "outagesFrame"),
      targets_(std::move(targets)), database_(std::move(database)), themes_(std::move(themeManager)),
      busyDelay_(this), refresh_(this)
{
    if (!themes_)
        themes_ = std::make_shared<ThemeManager>();
    const wxIconBundle icons = artwork::logoIcons();
    if (!icons.IsEmpty())
        SetIcons(icons);
    buildLayout();
    // Fits a 1280x720 screen with its panels.
    SetSize(FromDIP(wxSize(920, 600)));
    SetMinSize(FromDIP(wxSize(560, 380)));
    Centre(wxBOTH);

    // The read in flight is cancelled and the refresh timer stopped before Destroy, so no further
    // refresh is started from a closing frame.
    Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent& event) {
        runner_.cancel();
        refresh_.Stop();
        Destroy();
        event.Skip();
    });
    Bind(wxEVT_TIMER, [this](wxTimerEvent&) {
        // Fires once after kBusyDelayMs; shows the indicator only if a read is still loading and
        // it is hidden, then re-lays out its row.
        if (loading_ && busy_ && !busy_->IsShown()) {
            busy_->Show();
            busy_->Start();
            busy_->GetParent()->Layout();
        }
    }, busyDelay_.GetId());
    Bind(wxEVT_TIMER, [this](wxTimerEvent&) { refreshOutages(); }, refresh_.GetId());
    refresh_.Start(kRefreshMs);
    // The first read starts at once instead of after the first timer period.
    refreshOutages();
}

void OutagesWindow::buildLayout()
{
    const int gap = FromDIP(6);
    const int margin = FromDIP(8);
    wxFont bold = GetFont();
    bold.SetWeight(wxFONTWEIGHT_BOLD);

    auto* panel = new wxBeveledPanel(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxBEVEL_RAISED,
                                     wxBEVEL_SUNKEN);
    auto* sizer = new wxBoxSizer(wxVERTICAL);

    auto* top = new wxBoxSizer(wxHORIZONTAL);
    top->Add(new wxStaticText(panel, wxID_ANY, tr("stats.time_range")), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, gap);
    wxArrayString ranges;
    for (const char* key : kRangeKeys)
        ranges.Add(tr(key));
    range_ = new wxChoice(panel, wxID_ANY, wxDefaultPosition, wxDefaultSize, ranges, 0, wxDefaultValidator,
                          "rangeChoice");
    // kDefaultRange indexes kRangeKeys and kRangeSeconds alike, so the selection and rangeStart
    // agree.
    range_->SetSelection(kDefaultRange);
    range_->Bind(wxEVT_CHOICE, [this](wxCommandEvent&) { refreshOutages(); });
    top->Add(range_, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 2 * gap);
    top->Add(new wxStaticText(panel, wxID_ANY, tr("outages.filter")), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, gap);
    filter_ = new wxChoice(panel, wxID_ANY, wxDefaultPosition, wxDefaultSize, 0, nullptr, 0, wxDefaultValidator,
                           "filterChoice");
    fillFilter();
    filter_->Bind(wxEVT_CHOICE, [this](wxCommandEvent&) { refreshOutages(); });
    top->Add(filter_, 1, wxALIGN_CENTER_VERTICAL);
    busy_ = new wxActivityIndicator(panel, wxID_ANY, wxDefaultPosition, FromDIP(wxSize(20, 20)));
    busy_->Hide();
    top->Add(busy_, 0, wxALIGN_CENTER_VERTICAL | wxLEFT, gap);
    sizer->Add(top, 0, wxEXPAND | wxALL, margin);

    summary_ = new wxStaticText(panel, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, 0, "summary");
    summary_->SetFont(bold);
    sizer->Add(summary_, 0, wxEXPAND | wxLEFT | wxRIGHT, margin);
    list_ = new OutageList(panel, true);
    sizer->Add(list_, 3, wxEXPAND | wxALL, margin);

    auto* hostsTitle = new wxStaticText(panel, wxID_ANY, tr("outages.per_host"));
    hostsTitle->SetFont(bold);
    sizer->Add(hostsTitle, 0, wxLEFT | wxRIGHT, margin);
    // Four columns, which showFigures fills at indices 1 to 3 after the host name.
    hosts_ = new wxListCtrl(panel, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                            wxLC_REPORT | wxLC_SINGLE_SEL | wxLC_HRULES, wxDefaultValidator, "hostList");
    hosts_->AppendColumn(tr("outages.col_host"), wxLIST_FORMAT_LEFT, FromDIP(220));
    hosts_->AppendColumn(tr("outages.col_count"), wxLIST_FORMAT_RIGHT, FromDIP(90));
    hosts_->AppendColumn(tr("outages.col_downtime"), wxLIST_FORMAT_RIGHT, FromDIP(150));
    hosts_->AppendColumn(tr("outages.col_longest"), wxLIST_FORMAT_RIGHT, FromDIP(150));
    sizer->Add(hosts_, 2, wxEXPAND | wxALL, margin);

    sizer->Add(new wxStaticLine(panel), 0, wxEXPAND | wxLEFT | wxRIGHT, margin);
    auto* bottom = new wxBoxSizer(wxHORIZONTAL);
    bottom->AddStretchSpacer(1);
    close_ = new wxGradientButton(panel, wxID_CLOSE, tr("common.close"), themes_->current());
    close_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Close(); });
    close_->SetEscape();
    bottom->Add(close_, 0, wxALIGN_CENTER_VERTICAL);
    sizer->Add(bottom, 0, wxEXPAND | wxALL, margin);

    panel->SetSizer(sizer);
    auto* frameSizer = new wxBoxSizer(wxVERTICAL);
    frameSizer->Add(panel, 1, wxEXPAND);
    SetSizer(frameSizer);
}

void OutagesWindow::fillFilter()
{
    // filters_[i] describes filter_ item i; both are rebuilt together, entry 0 being the empty
    // filter for all hosts.
    filters_.clear();
    filter_->Clear();
    filters_.push_back({});
    filter_->Append(tr("outages.filter_all"));
    std::set<std::string> groups;
    for (const Target& t : targets_)
        groups.insert(t.group);
    // Groups only where there are any; then every host.
    if (groups.size() > 1 || (groups.size() == 1 && !groups.begin()->empty())) {
        for (const std::string& group : groups) {
            // A group entry has an empty host name; an empty group string stands for the ungrouped
            // targets.
            filters_.push_back({std::string(), group});
            filter_->Append(group.empty() ? tr("outages.filter_ungrouped")
                                          : textformat::formatText("outages.filter_group", fromModel(group)));
        }
    }
    std::vector<std::string> hosts;
    for (const Target& t : targets_)
        hosts.push_back(t.hostname);
    std::sort(hosts.begin(), hosts.end());
    for (const std::string& host : hosts) {
        // A host entry leaves group unset, so only the host name filters.
        filters_.push_back({host, std::nullopt});
        filter_->Append(textformat::formatText("outages.filter_host", fromModel(host)));
    }
    filter_->SetSelection(0);
}

std::int64_t OutagesWindow::rangeStart(int index, std::int64_t now)
{
    // An index out of range, such as wxNOT_FOUND from a choice without a selection, falls back to
    // the default range.
    if (index < 0 || index >= static_cast<int>(std::size(kRangeSeconds)))
        index = kDefaultRange;
    const std::int64_t span = kRangeSeconds[index];
    // Example: now 100000 with index 0 gives 96400; the all-time entry gives 0.
    return span == 0 ? 0 : now - span;
}

OutageFilter OutagesWindow::currentFilter(std::int64_t now) const
{
    OutageFilter f;
    f.from = rangeStart(range_->GetSelection(), now);
    f.to = now + 1;  // the results of this very second count
    const int chosen = filter_->GetSelection();
    // Item 0, or no selection, leaves hostname and group at their defaults.
    if (chosen > 0 && static_cast<std::size_t>(chosen) < filters_.size()) {
        f.hostname = filters_[static_cast<std::size_t>(chosen)].hostname;
        f.group = filters_[static_cast<std::size_t>(chosen)].group;
    }
    return f;
}

OutagesWindow::Figures OutagesWindow::loadFigures(DatabaseManager& database, const OutageFilter& filter,
                                                  std::int64_t now)
{
    Figures figures;
    figures.now = now;
    figures.outages = database.loadOutages(filter);
    // The downtimes come from the same outages, bounded by the filter's from and to.
    figures.hosts = hostDowntimes(figures.outages, filter.from, filter.to);
    return figures;
}

void OutagesWindow::refreshOutages()
{
    // Without a database nothing is read and the lists stay as they are.
    if (!database_)
        return;
    const std::int64_t now = nowSeconds();
    // Any earlier read is cancelled before the new one starts; the filter is taken now, on the UI
    // thread.
    runner_.cancel();
    setLoading(true);
    runner_.run(
        this,
        [database = database_, filter = currentFilter(now), now](std::stop_token) {
            return loadFigures(*database, filter, now);
        },
        [this](Figures figures) { showFigures(std::move(figures)); });
}

void OutagesWindow::showFigures(Figures figures)
{
    // The completion can arrive while the frame is being destroyed; then nothing is touched.
    if (IsBeingDeleted())
        return;
    // The summary's total is the sum of the per-host downtimes.
    std::int64_t total = 0;
    for (const HostDowntime& h : figures.hosts)
        total += h.seconds;
    summary_->SetLabelText(figures.outages.empty()
                               ? tr("outages.none")
                               : textformat::formatText("outages.summary",
                                                        static_cast<long long>(figures.outages.size()),
                                                        OutageList::formatDuration(total)));
    list_->SetOutages(std::move(figures.outages), figures.now);
    // Freeze and Thaw hold off repainting while every row is replaced.
    hosts_->Freeze();
    hosts_->DeleteAllItems();
    wxFont bold = hosts_->GetFont();
    bold.SetWeight(wxFONTWEIGHT_BOLD);
    for (const HostDowntime& h : figures.hosts) {
        const long row = hosts_->InsertItem(hosts_->GetItemCount(), fromModel(h.hostname));
        hosts_->SetItem(row, 1, wxString::Format("%lld", static_cast<long long>(h.outages)));
        hosts_->SetItem(row, 2, OutageList::formatDuration(h.seconds));
        hosts_->SetItem(row, 3, OutageList::formatDuration(h.longestSeconds));
        // Hosts with an open outage are bold, like open rows in the outage list.
        if (h.open)
            hosts_->SetItemFont(row, bold);
    }
    hosts_->Thaw();
    // Re-lays out the panel, the frame's first child, for the summary's new text.
    GetChildren().front()->Layout();
    ++shown_;
    setLoading(false);
}

void OutagesWindow::setLoading(bool loading)
{
    loading_ = loading;
    if (loading) {
        // The indicator appears only if this single-shot timer fires before loading ends.
        busyDelay_.StartOnce(kBusyDelayMs);
        return;
    }
    busyDelay_.Stop();
    // Stopping the timer covers fast reads; a shown indicator is also stopped, hidden and its row
    // re-laid out.
    if (busy_->IsShown()) {
        busy_->Stop();
        busy_->Hide();
        busy_->GetParent()->Layout();
    }
}

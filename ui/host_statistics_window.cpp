/*
 * Shows one target's statistics in a frame: a host box, an outage block, one section per service
 * with its status, figures, latency chart and recent checks, and a choice of time range. Figures
 * are read off the GUI thread through runner_: refreshStatistics cancels any earlier read and
 * starts one for the chosen range, and showFigures fills the sections when it returns. sections_
 * is built once in the target's service order, and the figures come back in that same order, which
 * is what pairs them by index. A one-shot timer shows the busy mark only for reads slower than
 * kBusyDelayMs, and fitToContent sizes the window to its content within the screen.
 */
#include "ui/host_statistics_window.h"

#include <wx/activityindicator.h>
#include <wx/choice.h>
#include <wx/display.h>
#include <wx/settings.h>
#include <wx/scrolwin.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/statline.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <ctime>

#include "controls/beveled_panel.h"
#include "controls/gradient_button.h"
#include "controls/latency_chart.h"
#include "controls/status_colours.h"
#include "controls/theme_manager.h"
#include "core/text_format.h"
#include "core/translations.h"
#include "storage/database_manager.h"
#include "ui/artwork.h"

namespace {

// The busy mark appears only when the figures take longer than this, so a
// quick refresh does not flash it.
constexpr int kBusyDelayMs = 200;

// Listed in choice order; the choice's selection index goes to rangeStart, so this order fixes
// which range each entry picks.
const char* const kRangeKeys[] = {"stats.time_range_1h", "stats.time_range_24h", "stats.time_range_7d",
                                  "stats.time_range_all"};

const wxString& dotText()
{
    static const wxString dot = wxString::FromUTF8("\xE2\x97\x8F"); // ●
    return dot;
}

// A static text showing text as it is: an '&' in a host name or description
// must not turn into a mnemonic.
wxStaticText* plainText(wxWindow* parent, const wxString& text, long style = 0)
{
    // Made with an empty label and then given its text through SetLabelText, which shows '&'
    // literally.
    auto* label = new wxStaticText(parent, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, style,
                                   "staticText");
    label->SetLabelText(text);
    return label;
}

wxString fromModel(const std::string& text)
{
    return Translations::fromUtf8Lossy(text);
}

wxColour dotColour(const ServiceStats& stats)
{
    // A service with no results in the range gets the no-data colour rather than a status colour.
    return stats.hasData ? status_colours::forStatus(stats.currentStatus) : status_colours::noData();
}

} // namespace

HostStatisticsWindow::HostStatisticsWindow(wxWindow* parent, const Target& target,
                                           std::shared_ptr<DatabaseManager> database,
                                           std::shared_ptr<ThemeManager> themeManager)
    : wxFrame(parent, wxID_ANY, textformat::formatText("stats.title", fromModel(target.hostname)), wxDefaultPosition,
              wxSize(640, 540), wxDEFAULT_FRAME_STYLE, "frame"),
      target_(target), database_(std::move(database)), themes_(std::move(themeManager)), busyDelay_(this)
{
    if (!themes_)
        themes_ = std::make_shared<ThemeManager>();
    const wxIconBundle icons = artwork::logoIcons();
    if (!icons.IsEmpty())
        SetIcons(icons);
    SetSize(FromDIP(wxSize(640, 540)));
    buildLayout();
    // true lets the window shrink to its content, since no figures are shown yet.
    fitToContent(true);
    Centre(wxBOTH);

    // The running read is cancelled before the frame is destroyed; its stop token lets loadFigures
    // end between services.
    Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent& event) {
        runner_.cancel();
        Destroy();
        event.Skip();
    });
    Bind(wxEVT_TIMER, [this](wxTimerEvent&) {
        // The mark appears only if a read is still going when the delay runs out and it is not
        // already showing.
        if (loading_ && busy_ && !busy_->IsShown()) {
            busy_->Show();
            busy_->Start();
            busy_->GetParent()->Layout();
        }
    }, busyDelay_.GetId());

    refreshStatistics();
}

void HostStatisticsWindow::buildLayout()
{
    wxFont bold = GetFont();
    bold.SetWeight(wxFONTWEIGHT_BOLD);
    const int gap = FromDIP(6);
    const int margin = FromDIP(8);
    const int infoGap = FromDIP(4);

    auto* mainPanel = new wxBeveledPanel(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxBEVEL_RAISED,
                                         wxBEVEL_SUNKEN);
    auto* mainSizer = new wxBoxSizer(wxVERTICAL);

    // Host box. Long names and descriptions end in an ellipsis instead of
    // widening the window.
    auto* hostBox = new wxStaticBoxSizer(wxVERTICAL, mainPanel, tr("stats.host_info"));
    wxWindow* box = hostBox->GetStaticBox();
    const auto orDashes = [](const std::string& text) { return text.empty() ? wxString("--") : fromModel(text); };
    // The host name is always shown; an empty address or description shows "--" instead.
    const wxString infos[] = {
        textformat::formatText("stats.host_label", fromModel(target_.hostname)),
        textformat::formatText("stats.ip_label", orDashes(target_.ipAddress)),
        textformat::formatText("stats.desc_label", orDashes(target_.description)),
    };
    for (int i = 0; i < 3; ++i) {
        wxStaticText* info = plainText(box, infos[i], wxST_ELLIPSIZE_END);
        // A small minimum width lets the ellipsizing labels become narrower than their text, so
        // long names do not set the window's width.
        info->SetMinSize(wxSize(FromDIP(50), -1));
        if (i == 0)
            info->SetFont(bold);
        // Only the last line gets a bottom border, which closes the box.
        hostBox->Add(info, 0, wxEXPAND | wxLEFT | wxTOP | (i == 2 ? wxBOTTOM : 0), infoGap);
    }
    mainSizer->Add(hostBox, 0, wxEXPAND | wxALL, margin);
    addOutageBlock(mainPanel, mainSizer);

    // Services, one block each, in a scrolled area.
    auto* servicesFrame = new wxBeveledPanel(mainPanel, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxBEVEL_SUNKEN,
                                             wxBEVEL_RAISED);
    auto* servicesSizer = new wxBoxSizer(wxVERTICAL);
    scrollArea_ = new wxScrolledWindow(servicesFrame, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxVSCROLL, "panel");
    // Scrolls vertically only, in steps of 20 DIP.
    scrollArea_->SetScrollRate(0, FromDIP(20));
    scrollArea_->SetDoubleBuffered(true);
    servicesSizer->Add(scrollArea_, 1, wxEXPAND | wxALL, FromDIP(2));
    servicesFrame->SetSizer(servicesSizer);
    mainSizer->Add(servicesFrame, 1, wxEXPAND | wxLEFT | wxRIGHT, margin);

    auto* sectionsSizer = new wxBoxSizer(wxVERTICAL);
    // One section per service in target order; sections_ receives them in the same order, which
    // refreshStatistics passes on to loadFigures.
    for (const Service& service : target_.services)
        addSection(scrollArea_, sectionsSizer, service, bold);
    scrollArea_->SetSizer(sectionsSizer);

    mainSizer->Add(new wxStaticLine(mainPanel, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxLI_HORIZONTAL,
                                    "staticLine"),
                   0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, margin);

    // Bottom row: time range, the busy mark, Close.
    auto* bottom = new wxBoxSizer(wxHORIZONTAL);
    wxStaticText* rangeLabel = plainText(mainPanel, tr("stats.time_range"));
    rangeLabel->SetWindowStyle(wxALIGN_CENTRE_VERTICAL);
    bottom->Add(rangeLabel, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, gap);
    wxArrayString ranges;
    for (const char* key : kRangeKeys)
        ranges.Add(tr(key));
    rangeChoice_ = new wxChoice(mainPanel, wxID_ANY, wxDefaultPosition, wxDefaultSize, ranges, 0,
                                wxDefaultValidator, "choice");
    // kDefaultRange is also the fallback refreshStatistics uses when there is no choice.
    rangeChoice_->SetSelection(kDefaultRange);
    rangeChoice_->Bind(wxEVT_CHOICE, [this](wxCommandEvent&) { refreshStatistics(); });
    bottom->Add(rangeChoice_, 0, wxALIGN_CENTER_VERTICAL);
    busy_ = new wxActivityIndicator(mainPanel, wxID_ANY, wxDefaultPosition, FromDIP(wxSize(20, 20)));
    // Hidden until a read outlasts the busy delay.
    busy_->Hide();
    bottom->Add(busy_, 0, wxALIGN_CENTER_VERTICAL | wxLEFT, gap);
    bottom->AddStretchSpacer(1);
    closeButton_ = new wxGradientButton(mainPanel, kCloseId, tr("common.close"), themes_->current());
    closeButton_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Close(); });
    // Close, the one button, answers Escape and Enter (the range list keeps
    // Enter to open itself).
    closeButton_->SetEscape();
    closeButton_->SetDefault();
    bottom->Add(closeButton_, 0, wxALIGN_CENTER_VERTICAL);
    mainSizer->Add(bottom, 0, wxEXPAND | wxALL, margin);

    mainPanel->SetSizer(mainSizer);
    auto* frameSizer = new wxBoxSizer(wxVERTICAL);
    frameSizer->Add(mainPanel, 1, wxEXPAND);
    SetSizer(frameSizer);
    Layout();
    closeButton_->SetFocus();
}

void HostStatisticsWindow::addSection(wxWindow* area, wxSizer* sizer, const Service& service, const wxFont& bold)
{
    const int gap = FromDIP(6);
    ServiceSection section;
    section.svcName = service.name;

    wxStaticText* caption = plainText(area, fromModel(serviceCaption(service)));
    caption->SetFont(bold);
    sizer->Add(caption, 0, wxLEFT | wxTOP, gap);

    auto* panel = new wxBeveledPanel(area, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxBEVEL_SUNKEN, wxBEVEL_RAISED);
    auto* column = new wxBoxSizer(wxVERTICAL);

    auto* statusRow = new wxBoxSizer(wxHORIZONTAL);
    section.statusDot = plainText(panel, dotText());
    // Shows the no-data colour until fillSection sets the service's own.
    section.statusDot->SetForegroundColour(status_colours::noData());  // until figures arrive
    statusRow->Add(section.statusDot, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, gap);
    section.statusText = plainText(panel, wxEmptyString);
    statusRow->Add(section.statusText, 0, wxALIGN_CENTER_VERTICAL);
    column->Add(statusRow, 0, wxLEFT | wxTOP, gap);

    for (wxStaticText** line :
         {&section.uptimeText, &section.lastSeenText, &section.responseText, &section.breakdownText}) {
        *line = plainText(panel, wxEmptyString);
        column->Add(*line, 0, wxLEFT | wxTOP, gap);
    }

    section.certificateText = plainText(panel, wxEmptyString);
    column->Add(section.certificateText, 0, wxLEFT | wxTOP, gap);
    // Hidden until showCertificateEnds has an end date for this service.
    section.certificateText->Hide();

    wxStaticText* recentLabel = plainText(panel, tr("stats.recent_checks"));
    recentLabel->SetFont(bold);
    column->Add(recentLabel, 0, wxLEFT | wxTOP, gap);

    section.chart = new wxLatencyChart(panel, wxID_ANY, wxDefaultPosition, wxSize(-1, FromDIP(120)));
    column->Add(section.chart, 0, wxEXPAND | wxALL, gap);

    section.recentChecks = new wxTextCtrl(panel, wxID_ANY, wxEmptyString, wxDefaultPosition,
                                          wxSize(-1, FromDIP(110)), wxTE_MULTILINE | wxTE_READONLY | wxHSCROLL,
                                          wxDefaultValidator, "text");
    section.recentChecks->SetFont(wxFont(wxFontInfo(9).Family(wxFONTFAMILY_TELETYPE)));
    column->Add(section.recentChecks, 0, wxEXPAND | wxALL, gap);

    panel->SetSizer(column);
    sizer->Add(panel, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, gap);
    // Stored once all its controls exist; its index in sections_ is its service's index in the
    // figures.
    sections_.push_back(section);
}

// Runs on the worker thread and touches only what it is given, never the window. A stop returns
// just the figures read so far, one per service in order, so the vector may be shorter than
// svcNames.
std::vector<HostStatisticsWindow::ServiceFigures>
HostStatisticsWindow::loadFigures(DatabaseManager& database, const std::string& hostname,
                                  const std::vector<std::string>& svcNames, std::int64_t since, std::stop_token stop)
{
    std::vector<ServiceFigures> figures;
    figures.reserve(svcNames.size());
    for (const std::string& name : svcNames) {
        // Checked before each service, so a cancelled read ends after its current queries.
        if (stop.stop_requested())
            break;
        ServiceFigures f;
        f.stats = database.loadServiceStats(hostname, name, since);
        // A service without results in the range shows none of its recent ones.
        if (f.stats.hasData)
            f.recent = database.loadRecentScanResults(hostname, name, kRecentLimit);
        // Pushed for every service read, with or without data, to keep the index pairing with
        // sections_.
        figures.push_back(std::move(f));
    }
    return figures;
}

void HostStatisticsWindow::refreshStatistics()
{
    // Without a database the sections keep their empty state and the busy mark never starts.
    if (!database_)
        return;
    const int index = rangeChoice_ ? rangeChoice_->GetSelection() : kDefaultRange;
    const std::int64_t since = rangeStart(index);
    std::vector<std::string> names;
    for (const ServiceSection& section : sections_)
        names.push_back(section.svcName);

    // A newer range replaces whatever is still being read for an older one.
    runner_.cancel();
    setLoading(true);
    // The outages are refreshed for the same start time before the figures are read.
    refreshOutages(since);
    runner_.run(
        this,
        [database = database_, hostname = target_.hostname, names = std::move(names), since](std::stop_token stop) {
            return loadFigures(*database, hostname, names, since, stop);
        },
        [this](std::vector<ServiceFigures> figures) { showFigures(figures); });
}

void HostStatisticsWindow::showFigures(const std::vector<ServiceFigures>& figures)
{
    // Figures that arrive while the frame is being destroyed are dropped.
    if (IsBeingDeleted())
        return;
    const auto now = static_cast<std::int64_t>(std::time(nullptr));
    // Frozen so the area is redrawn once, after every section is filled.
    scrollArea_->Freeze();
    // A shorter result fills only the first sections; the rest keep what they showed.
    const std::size_t count = std::min(figures.size(), sections_.size());
    for (std::size_t i = 0; i < count; ++i)
        fillSection(sections_[i], figures[i], now);
    scrollArea_->FitInside();
    scrollArea_->Thaw();
    // The first figures give the lines their length.
    if (shown_ == 0)
        fitToContent(false);
    // Only the first delivery resizes the window; later ranges keep the size the user may have
    // set.
    ++shown_;
    setLoading(false);
}

void HostStatisticsWindow::fillSection(ServiceSection& section, const ServiceFigures& figures, std::int64_t now)
{
    const ServiceStats& stats = figures.stats;
    section.statusDot->SetLabelText(dotText());
    section.statusDot->SetForegroundColour(dotColour(stats));
    if (!stats.hasData) {
        // The chart keeps what it showed: the recent results do not depend on the range.
        section.statusText->SetLabelText(tr("stats.no_data"));
        for (wxStaticText* line :
             {section.uptimeText, section.lastSeenText, section.responseText, section.breakdownText})
            line->SetLabelText(wxEmptyString);
        section.recentChecks->ChangeValue(wxEmptyString);
    } else {
        section.statusText->SetLabelText(
            textformat::formatText("stats.current_status", statusWord(stats.currentStatus)));
        section.uptimeText->SetLabelText(uptimeLine(stats));
        section.lastSeenText->SetLabelText(lastSeenLine(stats, now));
        section.responseText->SetLabelText(responseLine(stats));
        section.breakdownText->SetLabelText(breakdownLine(stats));
        // The chart wants the oldest first.
        section.chart->SetData(std::vector<ScanResult>(figures.recent.rbegin(), figures.recent.rend()));
        section.recentChecks->ChangeValue(recentChecksText(figures.recent));
    }
    section.statusDot->Refresh();
    section.statusText->GetParent()->Layout();
}

void HostStatisticsWindow::fitToContent(bool mayShrink)
{
    const int index = wxDisplay::GetFromWindow(this);
    // Falls back to display 0 when the window is on no display.
    const wxRect screen = wxDisplay(index != wxNOT_FOUND ? static_cast<unsigned>(index) : 0u).GetClientArea();
    // Room for the window's frame, which the screen's client area does not count.
    const int margin = std::min(screen.width, screen.height) / 20;
    const wxSize room(std::max(1, screen.width - margin), std::max(1, screen.height - margin));

    Layout();
    // Everything but the sections, as laid out now, plus all the sections.
    const wxSize frame = GetSize();
    const wxSize shown = scrollArea_->GetClientSize();
    const wxSize content = scrollArea_->GetSizer()->CalcMin();
    const int scrollBar = wxSystemSettings::GetMetric(wxSYS_VSCROLL_X, this);
    // Adds the full section content to the frame minus the visible scroll area; with a frame of
    // 640 by 540, area 600 by 300, content 580 by 900 and a 15 pixel scroll bar, that is 640 (the
    // 640 DIP floor, at scale 1) by 1140, later cut to the room.
    const wxSize wanted(std::max(FromDIP(640), frame.x - shown.x + content.x + std::max(0, scrollBar)),
                        frame.y - shown.y + content.y);
    const wxSize least = FromDIP(wxSize(500, 380));
    // The minimum never exceeds the room, so a small screen can still hold the window.
    SetMinSize(wxSize(std::min(least.x, room.x), std::min(least.y, room.y)));
    // When not shrinking, each side keeps at least its current length.
    const wxSize grown = mayShrink ? wanted : wxSize(std::max(wanted.x, frame.x), std::max(wanted.y, frame.y));
    SetSize(wxSize(std::min(grown.x, room.x), std::min(grown.y, room.y)));
    Layout();
    scrollArea_->FitInside();
    // Whole on the screen it is on.
    const wxRect rect = GetScreenRect();
    // The upper clamp bound is never below the screen's edge, so a window larger than the screen
    // goes to its left or top edge.
    if (!screen.Contains(rect))
        Move(std::clamp(rect.x, screen.x, std::max(screen.x, screen.GetRight() - rect.width)),
             std::clamp(rect.y, screen.y, std::max(screen.y, screen.GetBottom() - rect.height)));
}

void HostStatisticsWindow::setLoading(bool loading)
{
    loading_ = loading;
    if (loading) {
        // StartOnce restarts the delay for each new read.
        busyDelay_.StartOnce(kBusyDelayMs);
        return;
    }
    busyDelay_.Stop();
    // A quick read never showed the mark, so no relayout is needed then.
    if (busy_->IsShown()) {
        busy_->Stop();
        busy_->Hide();
        busy_->GetParent()->Layout();
    }
}

void HostStatisticsWindow::showCertificateEnds(const std::map<std::string, std::string>& ends)
{
    for (ServiceSection& section : sections_) {
        const auto it = ends.find(section.svcName);
        // An empty end date counts as unknown and hides the line.
        const bool known = it != ends.end() && !it->second.empty();
        section.certificateText->SetLabelText(
            known ? textformat::formatText("stats.tls_not_after", fromModel(section.svcName), fromModel(it->second))
                  : wxString());
        section.certificateText->Show(known);
    }
    // Showing or hiding the lines changes the sections' heights, so the layout and the scroll
    // range are redone.
    Layout();
    if (scrollArea_ != nullptr)
        scrollArea_->FitInside();
}

/*
 * Shows outage records in a virtual report list. The list keeps only the rows; the toolkit asks
 * OnGetItemText and OnGetItemAttr for each visible cell. columns_ maps a shown column index to a
 * Column, since the Host column is optional. Open outages are drawn in bold through openAttr_.
 * Their running duration is measured against the now_ passed to SetOutages, so it does not advance
 * until the next call.
 */
#include "ui/outage_list.h"

#include <wx/datetime.h>

#include <algorithm>

#include "core/text_format.h"
#include "core/translations.h"
#include "ui/host_statistics_window.h"

namespace {

// Each column's translation key; an unlisted value gives an empty key.
const char* columnKey(OutageList::Column column)
{
    switch (column) {
    case OutageList::Column::Host: return "outages.col_host";
    case OutageList::Column::Start: return "outages.col_start";
    case OutageList::Column::Duration: return "outages.col_duration";
    case OutageList::Column::Service: return "outages.col_service";
    case OutageList::Column::Worst: return "outages.col_worst";
    case OutageList::Column::Cause: return "outages.col_cause";
    }
    return "";
}

// Width of each column in DIP, for text of the usual length.
int columnWidth(OutageList::Column column)
{
    switch (column) {
    case OutageList::Column::Host: return 170;
    case OutageList::Column::Start: return 150;  // bold rows need the room
    case OutageList::Column::Duration: return 150;
    case OutageList::Column::Service: return 110;
    case OutageList::Column::Worst: return 105;
    case OutageList::Column::Cause: return 260;
    }
    return 100;
}

}  // namespace

OutageList::OutageList(wxWindow* parent, bool withHost)
    : wxListCtrl(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                 wxLC_REPORT | wxLC_VIRTUAL | wxLC_SINGLE_SEL | wxLC_HRULES, wxDefaultValidator, "outageList")
{
    // With withHost, Start is column 1; without it, Start is column 0. This is why cells are
    // looked up through columns_ instead of by index.
    if (withHost)
        columns_.push_back(Column::Host);
    for (Column c : {Column::Start, Column::Duration, Column::Service, Column::Worst, Column::Cause})
        columns_.push_back(c);
    for (std::size_t i = 0; i < columns_.size(); ++i)
        AppendColumn(tr(columnKey(columns_[i])), wxLIST_FORMAT_LEFT, FromDIP(columnWidth(columns_[i])));
    // One shared attribute object, returned for every open row.
    wxFont bold = GetFont();
    bold.SetWeight(wxFONTWEIGHT_BOLD);
    openAttr_.SetFont(bold);
}

void OutageList::SetOutages(std::vector<OutageRecord> outages, std::int64_t now)
{
    outages_ = std::move(outages);
    now_ = now;
    // A virtual list holds only the item count; Refresh makes it ask for the new cells.
    SetItemCount(static_cast<long>(outages_.size()));
    Refresh();
}

wxString OutageList::CellText(long row, Column column) const
{
    // A row outside the stored records gives an empty cell.
    if (row < 0 || static_cast<std::size_t>(row) >= outages_.size())
        return {};
    const OutageRecord& o = outages_[static_cast<std::size_t>(row)];
    switch (column) {
    case Column::Host: return Translations::fromUtf8Lossy(o.hostname);
    case Column::Start: return formatStart(o.startedAt);
    case Column::Duration: return durationText(o, now_);
    case Column::Service: return Translations::fromUtf8Lossy(o.svcName);
    case Column::Worst: return HostStatisticsWindow::statusWord(o.worst);
    case Column::Cause: return causeText(o);
    }
    return {};
}

wxString OutageList::OnGetItemText(long item, long column) const
{
    // A column index outside columns_ gives an empty cell.
    if (column < 0 || static_cast<std::size_t>(column) >= columns_.size())
        return {};
    return CellText(item, columns_[static_cast<std::size_t>(column)]);
}

wxItemAttr* OutageList::OnGetItemAttr(long item) const
{
    // Only open outages get the bold attribute; null keeps the default look.
    const bool open = item >= 0 && static_cast<std::size_t>(item) < outages_.size() &&
                      outages_[static_cast<std::size_t>(item)].open;
    return open ? &openAttr_ : nullptr;
}

// Negative input is clamped to 0. The unit depends on size: seconds, minutes, hours and minutes,
// or days and hours. For example 3725 s gives 3725/3600 = 1 h and 125/60 = 2 min; 90061 s gives 1
// day and 3661/3600 = 1 h.
wxString OutageList::formatDuration(std::int64_t seconds)
{
    const long long s = std::max<std::int64_t>(0, seconds);
    if (s < 60)
        return textformat::formatText("outages.duration_s", s);
    if (s < 3600)
        return textformat::formatText("outages.duration_m", s / 60);
    if (s < 86400)
        return textformat::formatText("outages.duration_hm", s / 3600, (s % 3600) / 60);
    return textformat::formatText("outages.duration_dh", s / 86400, (s % 86400) / 3600);
}

// Shown in local time through wxDateTime, to the minute.
wxString OutageList::formatStart(std::int64_t t)
{
    return wxDateTime(static_cast<time_t>(t)).Format("%Y-%m-%d %H:%M");
}

// A closed outage shows end minus start. An open one shows the time from start to now, inside the
// "ongoing" text.
wxString OutageList::durationText(const OutageRecord& outage, std::int64_t now)
{
    if (!outage.open)
        return formatDuration(outage.endedAt - outage.startedAt);
    return textformat::formatText("outages.ongoing", formatDuration(now - outage.startedAt));
}

// With no detail recorded, the worst status word serves as the cause.
wxString OutageList::causeText(const OutageRecord& outage)
{
    return outage.detail.empty() ? HostStatisticsWindow::statusWord(outage.worst)
                                 : Translations::fromUtf8Lossy(outage.detail);
}

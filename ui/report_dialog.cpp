/*
 * Builds the export-report dialog and turns its controls into a report request and a format. The
 * constructor lays out the range, hosts and format boxes, a red problem line and Export/Cancel. It
 * then binds every range, host, date and group control to sync(), which enables the date pickers
 * and the group list, shows or hides problem() and enables Export only while there is no problem.
 * After wxID_OK the caller reads request(now) and format(). request() gets its bounds from the
 * static rangeOf(), which needs no dialog.
 */
#include "ui/report_dialog.h"

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/datectrl.h>
#include <wx/dateevt.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>

#include <tuple>

#include "core/translations.h"

namespace {

// Seconds in a day. The rolling ranges subtract whole multiples of it from now, so they count
// elapsed time, not calendar days.
constexpr std::int64_t kDay = 86400;

// Label keys in Range order: each key's index is the index of its button and, cast, its Range
// value.
const char* const kRangeKeys[] = {"report.range_24h", "report.range_7d", "report.range_30d", "report.range_custom"};

// Local midnight of the day a picker shows.
std::int64_t dayStart(const wxDateTime& day)
{
    // The copy keeps the picker's date. ResetTime moves it to 00:00 local time, and GetTicks
    // returns that as seconds since the epoch.
    wxDateTime start = day;
    start.ResetTime();
    return static_cast<std::int64_t>(start.GetTicks());
}

}  // namespace

ReportDialog::ReportDialog(wxWindow* parent, std::vector<std::string> groups)
    : wxDialog(parent, wxID_ANY, tr("report.dialog_title"), wxDefaultPosition, wxDefaultSize,
               wxDEFAULT_DIALOG_STYLE, "reportDialog"),
      groups_(std::move(groups))
{
    const int gap = FromDIP(6);
    auto* column = new wxBoxSizer(wxVERTICAL);

    auto* rangeBox = new wxStaticBoxSizer(wxVERTICAL, this, tr("report.range_label"));
    wxWindow* rangeParent = rangeBox->GetStaticBox();
    // Buttons are made in Range order, and only the first gets wxRB_GROUP, so the four form one
    // exclusive group. The last one (Dates) shares a row with the two pickers instead of having
    // its own line.
    for (int i = 0; i < 4; ++i) {
        rangeButtons_[i] = new wxRadioButton(rangeParent, wxID_ANY, tr(kRangeKeys[i]), wxDefaultPosition,
                                             wxDefaultSize, i == 0 ? wxRB_GROUP : 0);
        if (i < 3) {
            rangeBox->Add(rangeButtons_[i], 0, wxALL, gap / 2);
            continue;
        }
        auto* dates = new wxBoxSizer(wxHORIZONTAL);
        dates->Add(rangeButtons_[i], 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, gap);
        const wxDateTime today = wxDateTime::Today();
        // The pickers start at a week ago through yesterday, which is seven whole days.
        firstDay_ = new wxDatePickerCtrl(rangeParent, wxID_ANY, today - wxDateSpan::Days(7), wxDefaultPosition,
                                         wxDefaultSize, wxDP_DROPDOWN | wxDP_SHOWCENTURY);
        lastDay_ = new wxDatePickerCtrl(rangeParent, wxID_ANY, today - wxDateSpan::Days(1), wxDefaultPosition,
                                        wxDefaultSize, wxDP_DROPDOWN | wxDP_SHOWCENTURY);
        dates->Add(firstDay_, 0, wxALIGN_CENTER_VERTICAL);
        dates->Add(new wxStaticText(rangeParent, wxID_ANY, tr("report.range_to")), 0,
                   wxALIGN_CENTER_VERTICAL | wxLEFT | wxRIGHT, gap);
        dates->Add(lastDay_, 0, wxALIGN_CENTER_VERTICAL);
        rangeBox->Add(dates, 0, wxALL, gap / 2);
    }
    // Last 7 days starts checked. request() also falls back to it when no button reads as checked.
    rangeButtons_[static_cast<int>(Range::Last7Days)]->SetValue(true);
    column->Add(rangeBox, 0, wxEXPAND | wxALL, gap);

    auto* hostsBox = new wxStaticBoxSizer(wxVERTICAL, this, tr("report.hosts_label"));
    wxWindow* hostsParent = hostsBox->GetStaticBox();
    allHosts_ = new wxRadioButton(hostsParent, wxID_ANY, tr("report.all_hosts"), wxDefaultPosition, wxDefaultSize,
                                  wxRB_GROUP);
    hostsBox->Add(allHosts_, 0, wxALL, gap / 2);
    auto* groupRow = new wxBoxSizer(wxHORIZONTAL);
    oneGroup_ = new wxRadioButton(hostsParent, wxID_ANY, tr("report.one_group"));
    groupChoice_ = new wxChoice(hostsParent, wxID_ANY);
    // Each entry keeps its index in groups_, so a selection maps straight back to a group. An
    // empty group name is shown with the ungrouped label.
    for (const std::string& group : groups_)
        groupChoice_->Append(group.empty() ? tr("target.group_ungrouped") : Translations::fromUtf8Lossy(group));
    // With no groups, a placeholder keeps the list from being empty so that selection 0 exists.
    // oneGroup_ is then disabled, and request() ignores the index because 0 is not below
    // groups_.size().
    if (groups_.empty())
        groupChoice_->Append(tr("report.no_groups"));
    groupChoice_->SetSelection(0);
    groupRow->Add(oneGroup_, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, gap);
    groupRow->Add(groupChoice_, 1, wxALIGN_CENTER_VERTICAL);
    hostsBox->Add(groupRow, 0, wxEXPAND | wxALL, gap / 2);
    allHosts_->SetValue(true);
    oneGroup_->Enable(!groups_.empty());
    column->Add(hostsBox, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, gap);

    auto* formatBox = new wxStaticBoxSizer(wxVERTICAL, this, tr("report.format_label"));
    wxWindow* formatParent = formatBox->GetStaticBox();
    html_ = new wxRadioButton(formatParent, wxID_ANY, tr("report.format_html"), wxDefaultPosition, wxDefaultSize,
                              wxRB_GROUP);
    csv_ = new wxRadioButton(formatParent, wxID_ANY, tr("report.format_csv"));
    formatBox->Add(html_, 0, wxALL, gap / 2);
    formatBox->Add(csv_, 0, wxALL, gap / 2);
    html_->SetValue(true);
    column->Add(formatBox, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, gap);

    problem_ = new wxStaticText(this, wxID_ANY, wxEmptyString);
    problem_->SetForegroundColour(wxColour(0xc6, 0x28, 0x28));
    column->Add(problem_, 0, wxLEFT | wxRIGHT, gap);

    auto* buttons = new wxStdDialogButtonSizer();
    exportButton_ = new wxButton(this, wxID_OK, tr("report.export"));
    exportButton_->SetDefault();
    buttons->AddButton(exportButton_);
    buttons->AddButton(new wxButton(this, wxID_CANCEL, tr("common.cancel")));
    buttons->Realize();
    column->Add(buttons, 0, wxEXPAND | wxALL, gap);
    SetSizerAndFit(column);

    for (wxRadioButton* button : rangeButtons_)
        button->Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent&) { sync(); });
    for (wxRadioButton* button : {allHosts_, oneGroup_})
        button->Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent&) { sync(); });
    for (wxDatePickerCtrl* picker : {firstDay_, lastDay_})
        picker->Bind(wxEVT_DATE_CHANGED, [this](wxDateEvent&) { sync(); });
    // Picking a group says which hosts are meant.
    groupChoice_->Bind(wxEVT_CHOICE, [this](wxCommandEvent&) {
        // Without groups the only entry is the placeholder, so choosing it must not select one
        // group.
        if (!groups_.empty())
            oneGroup_->SetValue(true);
        sync();
    });
    sync();
    CentreOnParent();
}

void ReportDialog::sync()
{
    const bool dates = rangeButtons_[static_cast<int>(Range::Dates)]->GetValue();
    firstDay_->Enable(dates);
    lastDay_->Enable(dates);
    groupChoice_->Enable(!groups_.empty());
    const wxString why = problem();
    // The line takes room only while it has something to say.
    if (problem_->GetLabel() != why || problem_->IsShown() == why.empty()) {
        // This is reached only when the text changed or the visibility is wrong: IsShown() equal
        // to why.empty() means the line is shown while empty or hidden while holding text. Fit()
        // then resizes the dialog to the line's new height.
        problem_->SetLabel(why);
        problem_->Show(!why.empty());
        Layout();
        Fit();
    }
    exportButton_->Enable(why.empty());
}

wxString ReportDialog::problem() const
{
    // Only the Dates range can be invalid, when the last day lies on an earlier date than the
    // first. The same day on both pickers is a valid one-day range.
    if (rangeButtons_[static_cast<int>(Range::Dates)]->GetValue() &&
        lastDay_->GetValue().IsEarlierThan(firstDay_->GetValue()) &&
        !lastDay_->GetValue().IsSameDate(firstDay_->GetValue()))
        return tr("report.bad_range");
    return {};
}

std::pair<std::int64_t, std::int64_t> ReportDialog::rangeOf(Range range, std::int64_t now, const wxDateTime& firstDay,
                                                            const wxDateTime& lastDay)
{
    // Rolling ranges end at now: with now = 1,000,000, Last7Days gives [395,200, 1,000,000).
    switch (range) {
    case Range::Last24Hours: return {now - kDay, now};
    case Range::Last7Days: return {now - 7 * kDay, now};
    case Range::Last30Days: return {now - 30 * kDay, now};
    default: {
        // The day after the last one starts where the range ends; counted
        // by the calendar, so a change of daylight saving time is no trouble.
        const wxDateTime after = lastDay + wxDateSpan::Days(1);
        // Whole days, half-open: first and last both on the 10th give the 10th's local midnight up
        // to the 11th's.
        return {dayStart(firstDay), dayStart(after)};
    }
    }
}

ReportRequest ReportDialog::request(std::int64_t now) const
{
    Range range = Range::Last7Days;
    // The checked button's index becomes the Range. If none is checked, the Last7Days default
    // stands.
    for (int i = 0; i < 4; ++i)
        if (rangeButtons_[i]->GetValue())
            range = static_cast<Range>(i);
    ReportRequest request;
    std::tie(request.from, request.to) = rangeOf(range, now, firstDay_->GetValue(), lastDay_->GetValue());
    request.now = now;
    const int group = groupChoice_->GetSelection();
    // A group is set only when one group is chosen and the selection indexes a real group, which
    // rules out the placeholder and no selection (-1). Otherwise request.group keeps its default.
    if (oneGroup_->GetValue() && group >= 0 && static_cast<std::size_t>(group) < groups_.size())
        request.group = groups_[static_cast<std::size_t>(group)];
    return request;
}

ReportFormat ReportDialog::format() const
{
    return csv_->GetValue() ? ReportFormat::Csv : ReportFormat::Html;
}

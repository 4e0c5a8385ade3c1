/*
 * Edits a list of maintenance windows in a dialog that works on its own copy, windows_. The list
 * box mirrors windows_ row for row: refreshList rebuilds it after every add or remove. The two
 * radio buttons pick which set of fields is active, and syncKind enables only that set.
 * addFromFields turns the active fields into a MaintenanceWindow, or shows the reason it cannot.
 * The static summary helpers render windows as text, both for this list and for callers outside
 * the dialog.
 */
#include "ui/maintenance_dialog.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/listbox.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/spinctrl.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <ctime>

#include "core/text_format.h"
#include "core/translations.h"

namespace {

// Index d is bit d of a window's day mask, Monday first: bit 0 is Monday and bit 6 is Sunday. The
// dialog's check boxes, addFromFields and summary all rely on this order.
constexpr const char* kDayKeys[] = {"maintenance.day_mon", "maintenance.day_tue", "maintenance.day_wed",
                                    "maintenance.day_thu", "maintenance.day_fri", "maintenance.day_sat",
                                    "maintenance.day_sun"};

// Minute of day to "HH:MM"; for example 1350 gives 1350/60 = 22 and 1350%60 = 30, which is
// "22:30".
wxString clockText(int minuteOfDay)
{
    return wxString::Format("%02d:%02d", minuteOfDay / 60, minuteOfDay % 60);
}

// Reuses LocalTime::parse by putting a fixed date in front, so only the time part matters.
// Surrounding blanks are stripped first. For example "22:30" gives 22*60+30 = 1350. Text the
// parser rejects gives nullopt.
std::optional<int> parseClock(const wxString& text)
{
    const auto parsed = LocalTime::parse("2000-01-01 " + text.Strip(wxString::both).utf8_string());
    if (!parsed)
        return std::nullopt;
    return parsed->hour * 60 + parsed->minute;
}

}  // namespace

// A one-off window shows both of its ends. A weekly one lists its checked days in Monday-to-Sunday
// order, comma-separated, then its start clock and its length in minutes. For example, days =
// 0b0000101 lists Monday and Wednesday.
wxString MaintenanceDialog::summary(const MaintenanceWindow& window)
{
    if (window.kind == MaintenanceWindow::Kind::Once)
        return textformat::formatText("maintenance.summary_once", window.from.text(), window.to.text());
    wxString days;
    for (int d = 0; d < 7; ++d)
        if ((window.days & (1u << d)) != 0)
            days += (days.empty() ? "" : ", ") + tr(kDayKeys[d]);
    return textformat::formatText("maintenance.summary_weekly", days.utf8_string(),
                                  clockText(window.startMinute).utf8_string(), window.durationMinutes);
}

// With two or more windows only the count is shown, because a single line cannot hold every
// summary.
wxString MaintenanceDialog::listSummary(const MaintenanceWindows& windows)
{
    if (windows.empty())
        return tr("maintenance.none");
    if (windows.size() == 1)
        return summary(windows.front());
    return textformat::formatText("maintenance.count", static_cast<int>(windows.size()));
}

MaintenanceDialog::MaintenanceDialog(wxWindow* parent, const wxString& subject, MaintenanceWindows windows)
    : wxDialog(parent, wxID_ANY, textformat::formatText("maintenance.title", subject.utf8_string()),
               wxDefaultPosition, wxDefaultSize, wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER),
      windows_(std::move(windows))
{
    const int gap = FromDIP(6);
    auto* column = new wxBoxSizer(wxVERTICAL);
    column->Add(new wxStaticText(this, wxID_ANY, tr("maintenance.explanation")), 0, wxALL, gap);

    // The list takes the growth of the column (proportion 1) when the dialog is resized.
    list_ = new wxListBox(this, wxID_ANY, wxDefaultPosition, FromDIP(wxSize(420, 110)));
    column->Add(list_, 1, wxEXPAND | wxLEFT | wxRIGHT, gap);
    removeButton_ = new wxButton(this, wxID_ANY, tr("maintenance.remove"));
    column->Add(removeButton_, 0, wxALIGN_RIGHT | wxALL, gap);

    // The fields of a new window.
    auto* weeklyRow = new wxBoxSizer(wxHORIZONTAL);
    weeklyRadio_ = new wxRadioButton(this, wxID_ANY, tr("maintenance.weekly"), wxDefaultPosition, wxDefaultSize,
                                     wxRB_GROUP);
    weeklyRow->Add(weeklyRadio_, 0, wxALIGN_CENTER_VERTICAL);
    column->Add(weeklyRow, 0, wxLEFT | wxRIGHT | wxTOP, gap);
    auto* days = new wxBoxSizer(wxHORIZONTAL);
    for (int d = 0; d < 7; ++d) {
        dayBoxes_[d] = new wxCheckBox(this, wxID_ANY, tr(kDayKeys[d]));
        days->Add(dayBoxes_[d], 0, wxRIGHT, gap);
    }
    // The day boxes get a three-gap margin, the same as the time row below them.
    column->Add(days, 0, wxLEFT | wxRIGHT | wxTOP, 2 * gap + gap);
    // Four columns hold label, field, label, field in one row.
    auto* timeRow = new wxFlexGridSizer(4, gap, gap);
    timeRow->Add(new wxStaticText(this, wxID_ANY, tr("maintenance.start")), 0, wxALIGN_CENTER_VERTICAL);
    startField_ = new wxTextCtrl(this, wxID_ANY, "22:00");
    timeRow->Add(startField_, 0, wxALIGN_CENTER_VERTICAL);
    timeRow->Add(new wxStaticText(this, wxID_ANY, tr("maintenance.length")), 0, wxALIGN_CENTER_VERTICAL);
    // The length ranges from 1 minute to kMaxWeeklyMinutes and starts at 60; the start field
    // starts at 22:00.
    lengthSpin_ = new wxSpinCtrl(this, wxID_ANY, wxString(), wxDefaultPosition, wxDefaultSize, wxSP_ARROW_KEYS, 1,
                                 MaintenanceWindow::kMaxWeeklyMinutes, 60);
    timeRow->Add(lengthSpin_, 0, wxALIGN_CENTER_VERTICAL);
    column->Add(timeRow, 0, wxLEFT | wxRIGHT | wxTOP, 3 * gap);

    onceRadio_ = new wxRadioButton(this, wxID_ANY, tr("maintenance.once"));
    column->Add(onceRadio_, 0, wxLEFT | wxRIGHT | wxTOP, gap);
    auto* onceRow = new wxFlexGridSizer(4, gap, gap);
    // The one-off fields start one hour and three hours after the current minute.
    const LocalTime now = LocalTime::of(static_cast<std::int64_t>(std::time(nullptr)));
    onceRow->Add(new wxStaticText(this, wxID_ANY, tr("maintenance.from")), 0, wxALIGN_CENTER_VERTICAL);
    fromField_ = new wxTextCtrl(this, wxID_ANY, wxString::FromUTF8(LocalTime::fromMinutes(now.minutes() + 60).text()));
    onceRow->Add(fromField_, 0, wxALIGN_CENTER_VERTICAL);
    onceRow->Add(new wxStaticText(this, wxID_ANY, tr("maintenance.to")), 0, wxALIGN_CENTER_VERTICAL);
    toField_ = new wxTextCtrl(this, wxID_ANY, wxString::FromUTF8(LocalTime::fromMinutes(now.minutes() + 180).text()));
    onceRow->Add(toField_, 0, wxALIGN_CENTER_VERTICAL);
    column->Add(onceRow, 0, wxLEFT | wxRIGHT | wxTOP, 3 * gap);
    // The entry's own frame and padding come on top of the text.
    const int fieldWidth = GetTextExtent("0000-00-00 00:00").x + FromDIP(40);
    for (wxTextCtrl* field : {fromField_, toField_})
        field->SetMinSize(wxSize(fieldWidth, -1));
    startField_->SetMinSize(wxSize(GetTextExtent("00:00").x + FromDIP(40), -1));

    auto* addRow = new wxBoxSizer(wxHORIZONTAL);
    problem_ = new wxStaticText(this, wxID_ANY, wxString());
    addRow->Add(problem_, 1, wxALIGN_CENTER_VERTICAL | wxRIGHT, gap);
    auto* addButton = new wxButton(this, wxID_ADD, tr("maintenance.add"));
    addRow->Add(addButton, 0, wxALIGN_CENTER_VERTICAL);
    column->Add(addRow, 0, wxEXPAND | wxALL, gap);

    // Our own labels: the toolkit's stock ones follow the system's language, not the program's.
    auto* buttons = new wxStdDialogButtonSizer();
    buttons->AddButton(new wxButton(this, wxID_OK, tr("common.ok")));
    buttons->AddButton(new wxButton(this, wxID_CANCEL, tr("common.cancel")));
    buttons->Realize();
    column->Add(buttons, 0, wxEXPAND | wxALL, gap);
    SetSizerAndFit(column);

    // Weekly is preselected, and syncKind runs after that choice so the one-off fields start
    // disabled. refreshList fills the list and leaves Remove disabled, since no row is selected
    // yet.
    weeklyRadio_->SetValue(true);
    syncKind();
    refreshList();
    weeklyRadio_->Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent&) { syncKind(); });
    onceRadio_->Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent&) { syncKind(); });
    addButton->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { addFromFields(); });
    removeButton_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { removeSelected(); });
    // Remove is enabled only while a row is selected.
    list_->Bind(wxEVT_LISTBOX, [this](wxCommandEvent&) { removeButton_->Enable(list_->GetSelection() >= 0); });
    CentreOnParent();
}

// Enables the fields of the chosen kind and disables the other kind's fields. Nothing is cleared,
// so values typed for the other kind survive a switch back.
void MaintenanceDialog::syncKind()
{
    const bool weekly = weeklyRadio_->GetValue();
    for (wxCheckBox* box : dayBoxes_)
        box->Enable(weekly);
    startField_->Enable(weekly);
    lengthSpin_->Enable(weekly);
    fromField_->Enable(!weekly);
    toField_->Enable(!weekly);
}

// Rebuilds the list from windows_, so row i always shows windows_[i], which removeSelected depends
// on. Clear drops the selection, so Remove ends up disabled.
void MaintenanceDialog::refreshList()
{
    list_->Clear();
    for (const MaintenanceWindow& window : windows_)
        list_->Append(summary(window));
    removeButton_->Enable(list_->GetSelection() >= 0);
}

// Checks are made in order and only the first problem is reported: for weekly windows, days before
// the time; for one-off windows, parsing before the order of from and to. The label is set even
// when the problem text is empty, which clears an earlier reason. Layout runs because the label's
// size changes.
bool MaintenanceDialog::addFromFields()
{
    MaintenanceWindow window;
    wxString problem;
    if (weeklyRadio_->GetValue()) {
        window.kind = MaintenanceWindow::Kind::Weekly;
        for (int d = 0; d < 7; ++d)
            if (dayBoxes_[d]->GetValue())
                window.days |= 1u << d;
        const auto start = parseClock(startField_->GetValue());
        // An unreadable start becomes 0 here, but the problem set below keeps such a window from
        // being added.
        window.startMinute = start.value_or(0);
        window.durationMinutes = lengthSpin_->GetValue();
        if (window.days == 0)
            problem = tr("maintenance.problem_days");
        else if (!start)
            problem = tr("maintenance.problem_time");
    } else {
        window.kind = MaintenanceWindow::Kind::Once;
        const auto from = LocalTime::parse(fromField_->GetValue().Strip(wxString::both).utf8_string());
        const auto to = LocalTime::parse(toField_->GetValue().Strip(wxString::both).utf8_string());
        if (!from || !to) {
            problem = tr("maintenance.problem_date");
        } else {
            window.from = *from;
            window.to = *to;
            // Any window that valid() rejects after both ends parsed is reported as an order
            // problem.
            if (!window.valid())
                problem = tr("maintenance.problem_order");
        }
    }
    problem_->SetLabel(problem);
    Layout();
    if (!problem.empty())
        return false;
    windows_.push_back(window);
    refreshList();
    return true;
}

void MaintenanceDialog::removeSelected()
{
    const int selected = list_->GetSelection();
    // Covers no selection (a negative index) as well as an index past windows_.
    if (selected < 0 || selected >= static_cast<int>(windows_.size()))
        return;
    windows_.erase(windows_.begin() + selected);
    refreshList();
}

// Reads the label, so the result reflects the last addFromFields call.
wxString MaintenanceDialog::problem() const
{
    return problem_->GetLabel();
}

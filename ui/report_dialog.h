#pragma once
// The choices of "Export Report": the range (the last 24 hours, 7 or 30
// days, or whole days from one date to another), all hosts or one group,
// and the format. The caller reads them after wxID_OK.
#include <wx/dialog.h>

#include <cstdint>
#include <string>
#include <vector>

#include "storage/report_builder.h"
#include "storage/report_writer.h"

class wxButton;
class wxChoice;
class wxDatePickerCtrl;
class wxDateTime;
class wxRadioButton;
class wxStaticText;

class ReportDialog : public wxDialog {
public:
    /// groups: the groups hosts belong to, in the order offered.
    ReportDialog(wxWindow* parent, std::vector<std::string> groups);

    enum class Range { Last24Hours, Last7Days, Last30Days, Dates };

    /// The range and hosts chosen, counted back from now.
    ReportRequest request(std::int64_t now) const;
    ReportFormat format() const;

    /// [from, to) of a range ending now; for Dates, from the first day's
    /// start to the end of the last day, in local time.
    static std::pair<std::int64_t, std::int64_t> rangeOf(Range range, std::int64_t now, const wxDateTime& firstDay,
                                                         const wxDateTime& lastDay);

    // For tests: the controls a user would use.
    wxRadioButton* rangeButton(Range range) const { return rangeButtons_[static_cast<int>(range)]; }
    wxDatePickerCtrl* firstDay() const { return firstDay_; }
    wxDatePickerCtrl* lastDay() const { return lastDay_; }
    wxRadioButton* allHosts() const { return allHosts_; }
    wxRadioButton* oneGroup() const { return oneGroup_; }
    wxChoice* groupChoice() const { return groupChoice_; }
    wxRadioButton* csvButton() const { return csv_; }
    wxRadioButton* htmlButton() const { return html_; }
    /// Why the choices cannot be used (shown in the dialog); empty when they can.
    wxString problem() const;

private:
    void sync();

    std::vector<std::string> groups_;
    wxRadioButton* rangeButtons_[4] = {};
    wxDatePickerCtrl* firstDay_ = nullptr;
    wxDatePickerCtrl* lastDay_ = nullptr;
    wxRadioButton* allHosts_ = nullptr;
    wxRadioButton* oneGroup_ = nullptr;
    wxChoice* groupChoice_ = nullptr;
    wxRadioButton* csv_ = nullptr;
    wxRadioButton* html_ = nullptr;
    wxStaticText* problem_ = nullptr;
    wxButton* exportButton_ = nullptr;
};

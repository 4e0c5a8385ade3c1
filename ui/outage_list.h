#pragma once
// A list of outages, open ones in bold: start, duration, service, the worst
// outcome and the cause (the detail of the first failed result), with the
// host in front where the list holds several hosts. Virtual, so that a month
// of outages of a thousand hosts fills it at once.
#include <wx/listctrl.h>

#include <cstdint>
#include <vector>

#include "storage/outage_record.h"

class OutageList : public wxListCtrl {
public:
    enum class Column { Host, Start, Duration, Service, Worst, Cause };

    /// withHost: a first column with the host name.
    OutageList(wxWindow* parent, bool withHost);

    /// Shows outages (in their order); now is the end of the open ones.
    void SetOutages(std::vector<OutageRecord> outages, std::int64_t now);
    const std::vector<OutageRecord>& GetOutages() const { return outages_; }
    /// The columns in their order.
    const std::vector<Column>& GetColumns() const { return columns_; }
    /// The text of a cell, as shown.
    wxString CellText(long row, Column column) const;

    // Texts, without state.
    /// "45 s", "12 min", "3 h 05 min", "2 d 4 h".
    static wxString formatDuration(std::int64_t seconds);
    /// Local date and time, "2026-12-15 14:03".
    static wxString formatStart(std::int64_t t);
    /// The whole outage (open ones up to now); open ones say that they go on.
    static wxString durationText(const OutageRecord& outage, std::int64_t now);
    /// The detail of the first failed result, else the outcome's word.
    static wxString causeText(const OutageRecord& outage);

private:
    wxString OnGetItemText(long item, long column) const override;
    wxItemAttr* OnGetItemAttr(long item) const override;

    std::vector<Column> columns_;
    std::vector<OutageRecord> outages_;
    std::int64_t now_ = 0;
    mutable wxItemAttr openAttr_;
};

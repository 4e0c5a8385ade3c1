// HostStatisticsWindow: the block of the host's outages in the chosen range.
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>

#include <ctime>

#include "core/text_format.h"
#include "core/translations.h"
#include "storage/database_manager.h"
#include "ui/host_statistics_window.h"
#include "ui/outage_list.h"

void HostStatisticsWindow::addOutageBlock(wxWindow* parent, wxSizer* sizer)
{
    auto* box = new wxStaticBoxSizer(wxVERTICAL, parent, tr("outages.block"));
    wxWindow* area = box->GetStaticBox();
    outageSummary_ = new wxStaticText(area, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, 0,
                                      "outageSummary");
    box->Add(outageSummary_, 0, wxEXPAND | wxLEFT | wxTOP, FromDIP(4));
    outageList_ = new OutageList(area, false);
    // Room for a header and about four outages; more scroll.
    outageList_->SetMinSize(wxSize(-1, FromDIP(110)));
    box->Add(outageList_, 0, wxEXPAND | wxALL, FromDIP(4));
    sizer->Add(box, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, FromDIP(8));
}

void HostStatisticsWindow::refreshOutages(std::int64_t since)
{
    const auto now = static_cast<std::int64_t>(std::time(nullptr));
    OutageFilter filter;
    filter.from = since;
    filter.to = now + 1;  // the results of this very second count
    filter.hostname = target_.hostname;
    runner_.run(
        this, [database = database_, filter](std::stop_token) { return database->loadOutages(filter); },
        [this, now, filter](std::vector<OutageRecord> outages) {
            if (IsBeingDeleted())
                return;
            std::int64_t seconds = outageUnionSeconds(outages, filter.from, filter.to);
            outageSummary_->SetLabelText(
                outages.empty() ? tr("outages.none")
                                : textformat::formatText("outages.summary", static_cast<long long>(outages.size()),
                                                         OutageList::formatDuration(seconds)));
            outageList_->SetOutages(std::move(outages), now);
        });
}

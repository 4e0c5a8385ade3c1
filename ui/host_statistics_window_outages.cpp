// HostStatisticsWindow: the block of the host's outages in the chosen range.
#include <wx/sizer.h>
#include <wx/stattext.h>

#include <ctime>

#include "core/text_format.h"
#include "core/translations.h"
#include "storage/database_manager.h"
#include "ui/host_statistics_window.h"
#include "ui/outage_list.h"

void HostStatisticsWindow::addOutageBlock(wxWindow* parent, wxSizer* sizer)
{
    // A caption and a list, not a second static box: the host box stays the
    // window's one box of texts.
    auto* caption = new wxBoxSizer(wxHORIZONTAL);
    auto* title = new wxStaticText(parent, wxID_ANY, tr("outages.block"), wxDefaultPosition, wxDefaultSize, 0,
                                   "outageCaption");
    wxFont bold = title->GetFont();
    bold.SetWeight(wxFONTWEIGHT_BOLD);
    title->SetFont(bold);
    caption->Add(title, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, FromDIP(12));
    outageSummary_ = new wxStaticText(parent, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, 0,
                                      "outageSummary");
    caption->Add(outageSummary_, 1, wxALIGN_CENTER_VERTICAL);
    sizer->Add(caption, 0, wxEXPAND | wxLEFT | wxRIGHT, FromDIP(8));
    outageList_ = new OutageList(parent, false);
    // Room for a header and about four outages; more scroll.
    outageList_->SetMinSize(wxSize(-1, FromDIP(110)));
    sizer->Add(outageList_, 0, wxEXPAND | wxALL, FromDIP(8));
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

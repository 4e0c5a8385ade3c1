// EditServiceWindow: the content check of the catalogue's HTTP and HTTPS
// entries, set on the selected entry like its slow threshold.
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include <algorithm>

#include "controls/cell_view.h"
#include "controls/cell_view_default_data_source.h"
#include "controls/gradient_button.h"
#include "controls/theme_manager.h"
#include "core/translations.h"
#include "targets/target_store.h"
#include "ui/content_check_panel.h"
#include "ui/edit_service_window.h"
#include "ui/section_title.h"

namespace {

// True only for the two protocols whose entries carry a content check; an entry of any other
// protocol leaves the panel and its button disabled.
bool isHttp(const Service& service)
{
    return service.protocol == Protocol::HTTP || service.protocol == Protocol::HTTPS;
}

}  // namespace

void EditServiceWindow::BuildContentCheck(wxWindow* parent, wxSizer* into)
{
    const int border = FromDIP(8);
    into->Add(CreateSectionTitle(parent, tr("edit_service.content_check")), 0, wxLEFT | wxRIGHT | wxTOP,
              FromDIP(10));
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    content_ = new ContentCheckPanel(parent, tr("content_check.none"));
    row->Add(content_, 1, wxALIGN_CENTER_VERTICAL | wxRIGHT, border);
    setContent_ = new wxGradientButton(parent, kSetContentId, tr("edit_service.set_content"),
                                       themeManager_->current());
    row->Add(setContent_, 0, wxALIGN_BOTTOM);
    into->Add(row, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, border);
    // Both start disabled because no row is selected yet; OnSelectionChanged enables them once an
    // HTTP or HTTPS entry is selected.
    content_->Enable(false);
    setContent_->Enable(false);
}

// Goes from the selected row to its catalogue entry through rowServices_, keyed by row id rather
// than position so that sorting the list changes nothing, then looks for the entry with the same
// protocol and port. Gives null when nothing is selected, the row is out of range, the id is
// unknown or no entry matches. The pointer points into the given catalogue and is usable only
// while that vector lives.
const Service* EditServiceWindow::SelectedEntry(const std::vector<Service>& catalogue) const
{
    const int row = list_->GetSelectedRow();
    if (row < 0 || static_cast<unsigned>(row) >= source_->GetRowCount())
        return nullptr;
    const auto shown = rowServices_.find(source_->GetRowId(static_cast<unsigned>(row)));
    if (shown == rowServices_.end())
        return nullptr;
    const auto entry = std::find_if(catalogue.begin(), catalogue.end(), [&](const Service& s) {
        return s.protocol == shown->second.first && s.port == shown->second.second;
    });
    return entry == catalogue.end() ? nullptr : &*entry;
}

void EditServiceWindow::OnSelectionChanged()
{
    // Kept in a local so that the entry SelectedEntry returns, which points into it, stays usable
    // below.
    const TargetStore::Services catalogue = targets_->services();
    const Service* entry = SelectedEntry(*catalogue);
    const bool http = entry != nullptr && isHttp(*entry);
    // A missing or non-HTTP selection clears the panel to an empty check instead of leaving the
    // previous entry's check on show.
    content_->SetCheck(http ? entry->contentCheck : ContentCheck{});
    content_->Enable(http);
    setContent_->Enable(http);
}

void EditServiceWindow::OnSetContent(wxCommandEvent&)
{
    const TargetStore::Services catalogue = targets_->services();
    const Service* entry = SelectedEntry(*catalogue);
    if (entry == nullptr || !isHttp(*entry)) {
        ShowWarning(tr("edit_service.select_content"));
        return;
    }
    // Any answer other than Made means the store kept the old check, so changed_ is left as it
    // was.
    if (targets_->setServiceContentCheck(*entry, content_->GetCheck()) != TargetStore::Change::Made) {
        ShowWarning(tr("edit_service.not_saved"));
        return;
    }
    changed_ = true;
}

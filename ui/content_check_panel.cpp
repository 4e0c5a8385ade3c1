/*
 * Builds the content-check controls: the text field on top, with the must/must-not choice and the
 * case box below, and maps them to and from a ContentCheck. The choice and case box are enabled
 * only while the text is non-empty. UpdateEnabled keeps that rule after every edit, after SetCheck
 * and once at construction.
 */
#include "ui/content_check_panel.h"

#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "core/translations.h"

ContentCheckPanel::ContentCheckPanel(wxWindow* parent, const wxString& hint) : wxPanel(parent, wxID_ANY)
{
    const int gap = FromDIP(6);
    auto* column = new wxBoxSizer(wxVERTICAL);
    auto* top = new wxBoxSizer(wxHORIZONTAL);
    top->Add(new wxStaticText(this, wxID_ANY, tr("content_check.label")), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, gap);
    text_ = new wxTextCtrl(this, kTextId);
    // Typed text is limited to kSearchedBytes characters.
    text_->SetMaxLength(static_cast<unsigned long>(ContentCheck::kSearchedBytes));
    text_->SetHint(hint);
    text_->SetToolTip(tr("content_check.hint"));
    top->Add(text_, 1, wxALIGN_CENTER_VERTICAL);
    column->Add(top, 0, wxEXPAND);

    auto* bottom = new wxBoxSizer(wxHORIZONTAL);
    mode_ = new wxChoice(this, kModeId);
    mode_->Append(tr("content_check.must_contain"));
    mode_->Append(tr("content_check.must_not_contain"));
    // Index 0 is must-contain and 1 is must-not-contain; SetCheck and GetCheck rely on this order.
    mode_->SetSelection(0);
    bottom->Add(mode_, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, gap);
    case_ = new wxCheckBox(this, kCaseId, tr("content_check.match_case"));
    bottom->Add(case_, 0, wxALIGN_CENTER_VERTICAL);
    column->Add(bottom, 0, wxTOP, gap / 2);
    SetSizer(column);

    text_->Bind(wxEVT_TEXT, [this](wxCommandEvent& event) {
        UpdateEnabled();
        event.Skip();
    });
    UpdateEnabled();
}

void ContentCheckPanel::SetCheck(const ContentCheck& check)
{
    // ChangeValue sends no wxEVT_TEXT, unlike SetValue, so the handler bound in the constructor
    // does not run; UpdateEnabled is called by hand below.
    text_->ChangeValue(wxString::FromUTF8(check.text));
    mode_->SetSelection(check.mustContain ? 0 : 1);
    case_->SetValue(check.caseSensitive);
    UpdateEnabled();
}

ContentCheck ContentCheckPanel::GetCheck() const
{
    ContentCheck check;
    check.text = text_->GetValue().utf8_string();
    // Any selection other than 1, including none, reads as must-contain.
    check.mustContain = mode_->GetSelection() != 1;
    check.caseSensitive = case_->GetValue();
    return check;
}

void ContentCheckPanel::UpdateEnabled()
{
    const bool any = !text_->IsEmpty();
    mode_->Enable(any);
    case_->Enable(any);
}

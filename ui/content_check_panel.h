#pragma once
// The controls of an HTTP content check: the text, whether the body must or
// must not hold it, and whether case counts. Used by the catalogue and the
// target dialog; an empty text means no check.
#include <wx/panel.h>

#include "model/content_check.h"

class wxCheckBox;
class wxChoice;
class wxTextCtrl;

class ContentCheckPanel : public wxPanel {
public:
    static constexpr int kTextId = 3300;
    static constexpr int kModeId = 3301;
    static constexpr int kCaseId = 3302;

    /// hint: what an empty text means where the panel is used.
    ContentCheckPanel(wxWindow* parent, const wxString& hint);

    void SetCheck(const ContentCheck& check);
    ContentCheck GetCheck() const;

    wxTextCtrl* GetTextCtrl() const { return text_; }
    wxChoice* GetModeChoice() const { return mode_; }
    wxCheckBox* GetCaseBox() const { return case_; }

private:
    void UpdateEnabled();

    wxTextCtrl* text_ = nullptr;
    wxChoice* mode_ = nullptr;
    wxCheckBox* case_ = nullptr;
};

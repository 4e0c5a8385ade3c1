#pragma once
// wxMessageDialogEx: the program's own modal message box with an icon, the
// message and one to three buttons, in fixed colours. wxMessageBoxEx shows
// one and returns wxOK (4), wxYES (2), wxNO (8) or wxCANCEL (16); Escape and
// closing the window answer Cancel where there is one, else No, else OK.
// Return activates the first button; the labels come from the language files.
#include <wx/dialog.h>

#include <array>

#include "controls/message_box_style.h"

class wxButton;
class wxPanel;
class wxStaticText;

class wxMessageDialogEx : public wxDialog {
public:
    wxMessageDialogEx();
    wxMessageDialogEx(const wxString& message, const wxString& caption, long style = wxOK | wxCENTRE,
                      wxWindow* parent = nullptr);

    const wxString& GetMessage() const { return message_; }
    int GetButtonSet() const { return buttonSet_; }
    const wxBitmap& GetIcon() const { return icon_; }
    MessageIcon GetIconKind() const { return iconKind_; }
    /// The button of identifier 34, 35 or 36; nullptr when it does not exist.
    wxButton* GetButton(int id) const;

private:
    void ChooseButtonsAndIcon(long style);
    void BuildLayout(long style);
    void EndWith(int result);
    /// The client area of the display the box shows on: its parent's, else
    /// the main window's, else the one under the pointer.
    wxRect DisplayArea() const;
    void OnPaint(wxPaintEvent& event);
    void OnIconPaint(wxPaintEvent& event);

    wxString message_;
    wxString caption_;
    std::array<wxString, 3> labels_;
    int buttonSet_ = 0;
    wxBitmap icon_;
    wxPanel* iconPanel_ = nullptr;
    wxStaticText* text_ = nullptr;
    std::array<wxButton*, 3> buttons_{};

    MessageIcon iconKind_ = MessageIcon::Information;
    std::array<int, 3> results_{};
    int escapeResult_ = wxOK;
    wxSize iconSize_;

    wxDECLARE_DYNAMIC_CLASS(wxMessageDialogEx);
};

/// Shows a modal message box and returns the result of the button that closed it.
int wxMessageBoxEx(const wxString& message, const wxString& caption = "Message", long style = wxOK | wxCENTRE,
                   wxWindow* parent = nullptr);

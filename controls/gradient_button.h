#pragma once
// wxGradientButton: a push button with a rounded, gradient-filled body in the
// colours of a theme. Sends wxEVT_BUTTON on a click or on space / return.
// In a dialog it answers Escape when it is the dialog's escape button
// (wxID_CANCEL by default) and Return when it is the default button
// (SetDefault, or the dialog's affirmative id, wxID_OK by default), wherever
// the focus is, as the toolkit's own buttons do.
#include <wx/window.h>

#include "controls/button_state_style.h"

class Theme;

class wxGradientButton : public wxWindow {
public:
    wxGradientButton() { Init(); }
    ~wxGradientButton() override;
    wxGradientButton(wxWindow* parent, wxWindowID id, const wxString& label, const Theme& theme,
                     const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize, long style = 0)
    {
        Init();
        Create(parent, id, label, theme, pos, size, style);
    }

    bool Create(wxWindow* parent, wxWindowID id, const wxString& label, const Theme& theme,
                const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize, long style = 0);

    /// Rebuilds the state styles from the theme and repaints.
    void SetTheme(const Theme& theme);

    /// Replaces the label and repaints. The best and minimum sizes follow the
    /// label, so the next layout makes room for a longer one; a button outside
    /// any sizer grows by itself.
    void SetLabel(const wxString& label) override;
    wxString GetLabel() const override { return label_; }

    bool Enable(bool enable = true) override;

    /// Makes this the button Return activates in its top-level window.
    void SetDefault();

    bool IsPressed() const { return pressed_; }
    bool IsHovered() const { return hovered_; }
    const ButtonStyles& GetStateStyles() const { return styles_; }

    static constexpr int kCornerRadius = 6;

protected:
    wxSize DoGetBestClientSize() const override;

private:
    void Init();
    wxSize SizeForLabel() const;
    void SendClick();
    /// Tells assistive technology that this is a push button and what it says.
    void UpdateAccessible();
    /// Escape and Return typed anywhere in the top-level window.
    void OnTopLevelCharHook(wxKeyEvent& event);
    bool IsEscapeButton() const;
    bool IsDefaultButton() const;

    void OnPaint(wxPaintEvent& event);
    void OnEnter(wxMouseEvent& event);
    void OnLeave(wxMouseEvent& event);
    void OnLeftDown(wxMouseEvent& event);
    void OnLeftUp(wxMouseEvent& event);
    void OnCaptureLost(wxMouseCaptureLostEvent& event);
    void OnSetFocus(wxFocusEvent& event);
    void OnKillFocus(wxFocusEvent& event);
    void OnKeyDown(wxKeyEvent& event);
    void OnKeyUp(wxKeyEvent& event);

    wxString label_;
    bool pressed_;
    bool hovered_;
    bool focused_;
    ButtonStyles styles_;
    wxWindow* topLevel_; // whose Escape and Return this button listens to

    // Class information of its own, so wxDynamicCast(w, wxGradientButton)
    // tells these buttons from other windows.
    wxDECLARE_DYNAMIC_CLASS(wxGradientButton);
};

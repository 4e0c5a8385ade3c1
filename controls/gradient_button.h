#pragma once
// wxGradientButton: a push button with a rounded, gradient-filled body in the
// colours of a theme. Sends wxEVT_BUTTON on a click or on space / return.
#include <wx/window.h>

#include "controls/button_state_style.h"

class Theme;

class wxGradientButton : public wxWindow {
public:
    wxGradientButton() { Init(); }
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

    /// Replaces the label and repaints; the size stays as it is.
    void SetLabel(const wxString& label) override;
    wxString GetLabel() const override { return label_; }

    bool Enable(bool enable = true) override;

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
};

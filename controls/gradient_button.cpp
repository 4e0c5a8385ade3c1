#include "controls/gradient_button.h"

#include <wx/dcbuffer.h>

#include "controls/gradient_button_painter.h"

namespace {
bool isClickKey(int code)
{
    return code == WXK_SPACE || code == WXK_RETURN;
}
} // namespace

void wxGradientButton::Init()
{
    pressed_ = false;
    hovered_ = false;
    focused_ = false;
}

bool wxGradientButton::Create(wxWindow* parent, wxWindowID id, const wxString& label, const Theme& theme,
                              const wxPoint& pos, const wxSize& size, long style)
{
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    if (!wxWindow::Create(parent, id, pos, size, style | wxFULL_REPAINT_ON_RESIZE | wxWANTS_CHARS, "panel"))
        return false;
    label_ = label;
    styles_ = BuildButtonStyles(theme);

    Bind(wxEVT_PAINT, &wxGradientButton::OnPaint, this);
    Bind(wxEVT_ENTER_WINDOW, &wxGradientButton::OnEnter, this);
    Bind(wxEVT_LEAVE_WINDOW, &wxGradientButton::OnLeave, this);
    Bind(wxEVT_LEFT_DOWN, &wxGradientButton::OnLeftDown, this);
    Bind(wxEVT_LEFT_UP, &wxGradientButton::OnLeftUp, this);
    Bind(wxEVT_MOUSE_CAPTURE_LOST, &wxGradientButton::OnCaptureLost, this);
    Bind(wxEVT_SET_FOCUS, &wxGradientButton::OnSetFocus, this);
    Bind(wxEVT_KILL_FOCUS, &wxGradientButton::OnKillFocus, this);
    Bind(wxEVT_KEY_DOWN, &wxGradientButton::OnKeyDown, this);
    Bind(wxEVT_KEY_UP, &wxGradientButton::OnKeyUp, this);

    const wxSize minimum = SizeForLabel();
    SetMinSize(minimum);
    SetSize(wxSize(size.x == wxDefaultCoord ? minimum.x : size.x, size.y == wxDefaultCoord ? minimum.y : size.y));
    return true;
}

void wxGradientButton::SetTheme(const Theme& theme)
{
    styles_ = BuildButtonStyles(theme);
    Refresh();
}

void wxGradientButton::SetLabel(const wxString& label)
{
    label_ = label;
    Refresh();
}

bool wxGradientButton::Enable(bool enable)
{
    const bool changed = wxWindow::Enable(enable);
    Refresh();
    Update();
    return changed;
}

wxSize wxGradientButton::SizeForLabel() const
{
    // The padding rule is in DIPs; the label is measured in pixels. Some
    // toolkits measure an empty text as zero high: use the line height then,
    // so an unlabelled button is as tall as a labelled one.
    wxSize extent = GetTextExtent(label_);
    if (extent.y == 0)
        extent.y = GetCharHeight();
    return FromDIP(ButtonSizeForLabel(ToDIP(extent)));
}

wxSize wxGradientButton::DoGetBestClientSize() const
{
    return SizeForLabel();
}

void wxGradientButton::SendClick()
{
    wxCommandEvent event(wxEVT_BUTTON, GetId());
    event.SetEventObject(this);
    HandleWindowEvent(event);
}

void wxGradientButton::OnPaint(wxPaintEvent&)
{
    wxAutoBufferedPaintDC dc(this);
    const ButtonState state = ChooseButtonState(IsEnabled(), pressed_, focused_, hovered_);
    ButtonPaintInput in;
    in.rect = wxRect(GetClientSize());
    in.style = styles_[static_cast<int>(state)];
    in.label = label_;
    in.font = GetFont();
    in.background = GetParent() ? GetParent()->GetBackgroundColour() : GetBackgroundColour();
    in.pressed = pressed_;
    in.focusMark = focused_ && !pressed_;
    in.cornerRadius = kCornerRadius;
    in.focusInset = FromDIP(4);
    PaintGradientButton(dc, in);
}

void wxGradientButton::OnEnter(wxMouseEvent& event)
{
    if (IsEnabled()) {
        hovered_ = true;
        Refresh();
    }
    event.Skip();
}

void wxGradientButton::OnLeave(wxMouseEvent& event)
{
    if (IsEnabled()) {
        pressed_ = false;
        hovered_ = false;
        Refresh();
    }
    event.Skip();
}

void wxGradientButton::OnLeftDown(wxMouseEvent& event)
{
    if (!IsEnabled())
        return;
    pressed_ = true;
    SetFocus();
    if (!HasCapture())
        CaptureMouse();
    Refresh();
    event.Skip();
}

void wxGradientButton::OnLeftUp(wxMouseEvent& event)
{
    if (!IsEnabled())
        return;
    const bool wasPressed = pressed_;
    pressed_ = false;
    if (HasCapture())
        ReleaseMouse();
    Refresh();
    if (wasPressed && wxRect(GetClientSize()).Contains(event.GetPosition()))
        SendClick();
}

void wxGradientButton::OnCaptureLost(wxMouseCaptureLostEvent&)
{
    pressed_ = false;
    Refresh();
}

void wxGradientButton::OnSetFocus(wxFocusEvent& event)
{
    focused_ = true;
    Refresh();
    event.Skip();
}

void wxGradientButton::OnKillFocus(wxFocusEvent& event)
{
    focused_ = false;
    Refresh();
    event.Skip();
}

void wxGradientButton::OnKeyDown(wxKeyEvent& event)
{
    if (!IsEnabled() || !isClickKey(event.GetKeyCode())) {
        event.Skip();
        return;
    }
    pressed_ = true;
    Refresh();
}

void wxGradientButton::OnKeyUp(wxKeyEvent& event)
{
    if (!IsEnabled() || !isClickKey(event.GetKeyCode())) {
        event.Skip();
        return;
    }
    if (pressed_) {
        pressed_ = false;
        Refresh();
        SendClick();
    }
}

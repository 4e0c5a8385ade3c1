#include "controls/gradient_button.h"

#include <wx/anybutton.h>
#include <wx/dcbuffer.h>
#include <wx/dialog.h>
#include <wx/textctrl.h>
#include <wx/toplevel.h>

#ifdef __WXGTK__
#include <gtk/gtk.h>
#endif

#include <algorithm>

#include "controls/gradient_button_painter.h"

wxIMPLEMENT_DYNAMIC_CLASS(wxGradientButton, wxWindow);

namespace {
bool isClickKey(int code)
{
    return code == WXK_SPACE || code == WXK_RETURN;
}

bool isReturn(int code)
{
    return code == WXK_RETURN || code == WXK_NUMPAD_ENTER;
}

// Controls that give Return a meaning of their own: buttons activate
// themselves, multi-line and enter-processing fields take it as input.
bool usesReturnItself(wxWindow* focus)
{
    // A C++ cast for wxAnyButton, which declares no class information of its own.
    if (wxDynamicCast(focus, wxGradientButton) || dynamic_cast<wxAnyButton*>(focus))
        return true;
    if (auto* text = dynamic_cast<wxTextCtrl*>(focus))
        return text->IsMultiLine() || text->HasFlag(wxTE_PROCESS_ENTER);
    return focus->HasFlag(wxWANTS_CHARS);
}
} // namespace

void wxGradientButton::Init()
{
    pressed_ = false;
    hovered_ = false;
    focused_ = false;
    topLevel_ = nullptr;
}

wxGradientButton::~wxGradientButton()
{
    // The top-level window outlives its children; its handler list must not
    // keep this button.
    if (topLevel_)
        topLevel_->Unbind(wxEVT_CHAR_HOOK, &wxGradientButton::OnTopLevelCharHook, this);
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

    // Escape and Return go to the top-level window first (its char hook):
    // the toolkit's dialogs look only for their own button class there.
    topLevel_ = wxGetTopLevelParent(this);
    if (topLevel_ == this)
        topLevel_ = nullptr;
    if (topLevel_)
        topLevel_->Bind(wxEVT_CHAR_HOOK, &wxGradientButton::OnTopLevelCharHook, this);
    UpdateAccessible();
    return true;
}

void wxGradientButton::UpdateAccessible()
{
#ifdef __WXGTK__
    // wxWidgets has no accessibility layer on GTK; ATK is reached directly.
    if (GtkWidget* widget = GetHandle()) {
        if (AtkObject* accessible = gtk_widget_get_accessible(widget)) {
            atk_object_set_role(accessible, ATK_ROLE_PUSH_BUTTON);
            atk_object_set_name(accessible, label_.utf8_str());
        }
    }
#endif
}

void wxGradientButton::SetDefault()
{
    if (auto* tlw = dynamic_cast<wxTopLevelWindow*>(wxGetTopLevelParent(this)))
        tlw->SetDefaultItem(this);
}

bool wxGradientButton::IsEscapeButton() const
{
    auto* dialog = dynamic_cast<wxDialog*>(topLevel_);
    if (!dialog)
        return false;
    const int escape = dialog->GetEscapeId();
    if (escape == wxID_NONE)
        return false;
    if (escape != wxID_ANY)
        return GetId() == escape;
    // As the toolkit's dialogs do: the Cancel button, else the affirmative one.
    if (GetId() == wxID_CANCEL)
        return true;
    return GetId() == dialog->GetAffirmativeId() && !dialog->FindWindow(wxID_CANCEL);
}

bool wxGradientButton::IsDefaultButton() const
{
    auto* tlw = dynamic_cast<wxTopLevelWindow*>(topLevel_);
    if (!tlw)
        return false;
    if (wxWindow* chosen = tlw->GetDefaultItem())
        return chosen == this;
    auto* dialog = dynamic_cast<wxDialog*>(topLevel_);
    return dialog && GetId() == dialog->GetAffirmativeId();
}

void wxGradientButton::OnTopLevelCharHook(wxKeyEvent& event)
{
    event.Skip(); // unless this button takes the key, it goes on as usual
    if (!IsEnabled() || !IsShownOnScreen() || event.HasAnyModifiers())
        return;
    const int code = event.GetKeyCode();
    if (code == WXK_ESCAPE && IsEscapeButton()) {
        event.Skip(false);
        SendClick();
        return;
    }
    if (!isReturn(code) || !IsDefaultButton())
        return;
    wxWindow* focus = FindFocus();
    if (focus && focus != this && wxGetTopLevelParent(focus) == topLevel_) {
        if (usesReturnItself(focus))
            return;
        // A control may still use Return in its key handler (a list activating
        // its selected row): it gets the first say.
        wxKeyEvent down(event);
        down.SetEventType(wxEVT_KEY_DOWN);
        down.SetEventObject(focus);
        if (focus->GetEventHandler()->ProcessEvent(down)) {
            event.Skip(false);
            return;
        }
    } else if (focus == this) {
        return; // the button clicks itself on the key's release
    }
    event.Skip(false);
    SendClick();
}

void wxGradientButton::SetTheme(const Theme& theme)
{
    styles_ = BuildButtonStyles(theme);
    Refresh();
}

void wxGradientButton::SetLabel(const wxString& label)
{
    label_ = label;
    const wxSize best = SizeForLabel();
    InvalidateBestSize();
    SetMinSize(best);
    // In a sizer the owner's next Layout makes room; placed by hand, grow now.
    if (!GetContainingSizer()) {
        const wxSize now = GetSize();
        if (now.x < best.x || now.y < best.y)
            SetSize(wxSize(std::max(now.x, best.x), std::max(now.y, best.y)));
    }
    UpdateAccessible();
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
    // A key held while the focus leaves is released elsewhere, where this
    // button would never hear it: the press ends here, without a click.
    if (pressed_ && !HasCapture())
        pressed_ = false;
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

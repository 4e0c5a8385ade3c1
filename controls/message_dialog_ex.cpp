/*
 * Builds a fixed-colour message box from a wxMessageBox style. ChooseButtonsAndIcon takes the
 * buttons, labels, results and icon from the pure functions of message_box_style. BuildLayout then
 * creates the windows, sizes the box with those functions and picks the default and focused
 * button. The constructor must run them in that order, because the layout reads labels_,
 * buttonSet_ and icon_. A button press, Escape and a close request all end in EndWith, which works
 * whether the box was shown modally or not.
 */
#include "controls/message_dialog_ex.h"

#include <wx/button.h>
#include <wx/dcclient.h>
#include <wx/display.h>
#include <wx/graphics.h>
#include <wx/panel.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include <algorithm>
#include <memory>

#include "controls/message_icons.h"
#include "core/translations.h"

namespace {
// The box keeps its own colours whatever the theme.
const wxColour kBandTop(190, 190, 190);
const wxColour kBandBottom(245, 245, 245);
const wxColour kStripeLeft(10, 36, 106);
const wxColour kStripeRight(142, 176, 219);
constexpr int kIconSize = 64;
} // namespace

wxIMPLEMENT_DYNAMIC_CLASS(wxMessageDialogEx, wxDialog);

// This constructor, used for dynamic creation, builds a parentless OK box with an empty message.
wxMessageDialogEx::wxMessageDialogEx() : wxMessageDialogEx(wxEmptyString, "Message", wxOK, nullptr) {}

wxMessageDialogEx::wxMessageDialogEx(const wxString& message, const wxString& caption, long style,
                                     wxWindow* parent)
    : wxDialog(parent, wxID_ANY, caption, wxDefaultPosition, wxDefaultSize, wxCAPTION, "dialog"),
      message_(message), caption_(caption)
{
    ChooseButtonsAndIcon(style);
    BuildLayout(style);
    Bind(wxEVT_PAINT, &wxMessageDialogEx::OnPaint, this);
    // The window manager's close and Escape both answer what changes nothing;
    // the toolkit's own fallback would end the box with wxID_CANCEL, a code
    // no caller tests for.
    Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { EndWith(escapeResult_); });
    // Each present button gets a handler bound to its own id that carries its result by value, so
    // button i ends the box with results_[i]. Null slots get no handler.
    for (int i = 0; i < 3; ++i) {
        if (buttons_[i]) {
            const int result = results_[i];
            Bind(wxEVT_BUTTON, [this, result](wxCommandEvent&) { EndWith(result); }, kMessageFirstButtonId + i);
        }
    }
}

wxButton* wxMessageDialogEx::GetButton(int id) const
{
    // Ids 34 to 36 map to slots 0 to 2. Any other id gives nullptr, and so does an absent button.
    const int i = id - kMessageFirstButtonId;
    return i >= 0 && i < 3 ? buttons_[i] : nullptr;
}

void wxMessageDialogEx::ChooseButtonsAndIcon(long style)
{
    const MessageButtons b = ChooseMessageButtons(style);
    for (int i = 0; i < 3; ++i)
        labels_[i] = b.keys[i].empty() ? wxString() : tr(b.keys[i]);
    buttonSet_ = b.set;
    results_ = b.results;
    escapeResult_ = b.EscapeResult();
    // The escape id is the id of the escape slot's button, so Escape presses that button and the
    // box ends with its result.
    SetEscapeId(kMessageFirstButtonId + b.escapeButton);
    iconKind_ = ChooseMessageIcon(style);
    // Drawn at the screen's pixel density so the image stays sharp when scaled.
    iconSize_ = FromDIP(wxSize(kIconSize, kIconSize));
    // The pixel size is the DIP size times the content scale factor, rounded: a 64-wide iconSize_
    // at factor 2 gives a 128-pixel bitmap.
    const int pixels = static_cast<int>(iconSize_.x * GetContentScaleFactor() + 0.5);
    icon_ = MessageIconBitmap(iconKind_, pixels);
}

wxRect wxMessageDialogEx::DisplayArea() const
{
    int index = wxNOT_FOUND;
    if (GetParent())
        index = wxDisplay::GetFromWindow(GetParent());
    if (index == wxNOT_FOUND && wxTheApp && wxTheApp->GetTopWindow() && wxTheApp->GetTopWindow()->IsShown())
        index = wxDisplay::GetFromWindow(wxTheApp->GetTopWindow());
    if (index == wxNOT_FOUND)
        index = wxDisplay::GetFromPoint(wxGetMousePosition());
    // Display 0 is the last resort when neither window nor the pointer maps to a display.
    if (index == wxNOT_FOUND)
        index = 0;
    return wxDisplay(static_cast<unsigned>(index)).GetClientArea();
}

void wxMessageDialogEx::BuildLayout(long style)
{
    // Three fifths of one display: the X screen spans all monitors side by
    // side, and the panels and docks take part of each.
    const wxRect area = DisplayArea();
    const int sw = area.width;
    // Without a valid icon, the panel shrinks to 0x0. Otherwise it is the icon plus 12 DIPs across
    // and 10 DIPs down.
    const wxSize icon = icon_.IsOk() ? iconSize_ : wxSize(0, 0);
    const int pw = icon.x >= 1 ? icon.x + FromDIP(12) : 0;
    const int ph = icon.y >= 1 ? icon.y + FromDIP(10) : 0;

    iconPanel_ = new wxPanel(this, wxID_ANY, wxDefaultPosition, wxSize(pw, ph), wxTAB_TRAVERSAL | wxNO_BORDER,
                             "panel");
    iconPanel_->SetMinSize(wxSize(pw, ph));
    iconPanel_->Bind(wxEVT_PAINT, &wxMessageDialogEx::OnIconPaint, this);

    text_ = new wxStaticText(this, wxID_ANY, message_, wxDefaultPosition, wxDefaultSize, 0, "staticText");
    // The single-line text size is measured before layout, and it decides whether wrapping is
    // needed.
    const wxSize textSize = text_->GetSize();

    auto* top = new wxBoxSizer(wxHORIZONTAL);
    top->Add(iconPanel_, 0, wxLEFT | wxRIGHT | wxTOP, FromDIP(10));
    top->Add(text_, 1, wxLEFT | wxTOP | wxALIGN_CENTER, FromDIP(10));
    top->AddSpacer(FromDIP(20));

    auto* row = new wxBoxSizer(wxHORIZONTAL);
    for (int i = 0; i < 3; ++i) {
        // Slot 0 is always created, while slots 1 and 2 follow the button-set bits, so buttons_
        // can hold a null in the middle.
        const bool present = i == 0 || (i == 1 && (buttonSet_ & kMessageYesNoButtons)) ||
                             (i == 2 && (buttonSet_ & kMessageCancelButton));
        if (!present)
            continue;
        buttons_[i] = new wxButton(this, kMessageFirstButtonId + i, labels_[i], wxDefaultPosition, wxDefaultSize, 0,
                                   wxDefaultValidator, "button");
        row->Add(buttons_[i], 0, i == 0 ? 0 : wxLEFT, i == 0 ? 0 : FromDIP(6));
    }
    auto* rowBox = new wxBoxSizer(wxHORIZONTAL);
    rowBox->Add(row, 0, wxEXPAND | wxTOP | wxBOTTOM, FromDIP(10));

    auto* main = new wxBoxSizer(wxVERTICAL);
    main->Add(top, 1, wxEXPAND | wxBOTTOM, FromDIP(10));
    main->Add(rowBox, 0, wxLEFT | wxRIGHT | wxALIGN_CENTER_HORIZONTAL, FromDIP(6));
    SetSizer(main);

    // buttons_[0] always exists here, and its size stands for every button.
    const wxSize button = buttons_[0]->GetSize();
    const int count = static_cast<int>(std::count_if(buttons_.begin(), buttons_.end(), [](auto* b) { return b; }));
    // The fixed margins are in DIPs; everything measured is in pixels.
    MessageBoxSize size = ComputeMessageBoxWidth(ToDIP(sw), ToDIP(textSize.x), ToDIP(pw), ToDIP(button.x), count);
    int messageHeight = textSize.y;
    int width = FromDIP(size.width);
    // When the message wraps, the wrapped text's best height replaces the single-line height. Its
    // minimum size holds the sizer at the wrap width, and the box takes three fifths of the
    // display in pixels.
    if (size.wrapWidth >= 0) {
        text_->Wrap(FromDIP(size.wrapWidth));
        messageHeight = text_->GetBestSize().y;
        text_->SetMinSize(wxSize(FromDIP(size.wrapWidth), messageHeight));
        width = sw * 3 / 5;
    }
    // A button height of 0 goes to the DIP function, and the pixel button height is added
    // afterwards, so only the margins and the icon and message heights pass through conversion.
    const int height = button.y + FromDIP(ComputeMessageBoxHeight(0, ToDIP(ph), ToDIP(messageHeight)));
    SetClientSize(width, height);
    Layout();

    // The box is centred on the parent when there is one, otherwise on the chosen display's client
    // area.
    if (style & wxCENTRE) {
        if (GetParent())
            Centre(wxBOTH);
        else
            SetPosition(area.GetPosition() + (area.GetSize() - GetSize()) / 2);
    }
    // Return activates the first button wherever the focus is in the box.
    buttons_[0]->SetDefault();
    // The affirmative id matches the first button's id, so Return ends the box with the first
    // button's result. Keyboard focus starts there as well.
    SetAffirmativeId(kMessageFirstButtonId);
    buttons_[0]->SetFocus();
}

void wxMessageDialogEx::EndWith(int result)
{
    // A box shown without ShowModal cannot use EndModal. It stores the result and hides instead,
    // so GetReturnCode still reports the result.
    if (IsModal())
        EndModal(result);
    else {
        SetReturnCode(result);
        Hide();
    }
}

void wxMessageDialogEx::OnPaint(wxPaintEvent& event)
{
    wxPaintDC dc(this);
    const wxSize client = GetClientSize();
    const int bh = buttons_[0] ? buttons_[0]->GetSize().y : 0;
    // The band covers the button row plus 24 DIPs at the bottom of the client area. A 4-DIP stripe
    // runs across its top edge, from left to right.
    const int bandHeight = bh + FromDIP(24);
    const wxRect band(0, client.y - bandHeight, client.x, bandHeight);
    dc.GradientFillLinear(band, kBandTop, kBandBottom, wxSOUTH);
    dc.GradientFillLinear(wxRect(band.x, band.y, band.width, FromDIP(4)), kStripeLeft, kStripeRight, wxEAST);
    event.Skip();
}

void wxMessageDialogEx::OnIconPaint(wxPaintEvent&)
{
    wxPaintDC dc(iconPanel_);
    if (!icon_.IsOk())
        return;
    // The bitmap has device-pixel density. Drawing it into iconSize_ with the best interpolation
    // scales it to the logical size, 6 DIPs in from the panel's left.
    std::unique_ptr<wxGraphicsContext> gc(wxGraphicsContext::Create(dc));
    if (!gc)
        return;
    gc->SetInterpolationQuality(wxINTERPOLATION_BEST);
    gc->DrawBitmap(icon_, FromDIP(6), 0, iconSize_.x, iconSize_.y);
}

int wxMessageBoxEx(const wxString& message, const wxString& caption, long style, wxWindow* parent)
{
    // The dialog lives on the stack, and ShowModal returns the code that EndWith passed to
    // EndModal.
    wxMessageDialogEx dialog(message, caption, style, parent);
    return dialog.ShowModal();
}

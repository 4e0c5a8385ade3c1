// Gallery page of the styled widgets: gradient buttons in every state and
// every theme, beveled panels, and the message box styles.
#include <wx/dcbuffer.h>
#include <wx/panel.h>
#include <wx/scrolwin.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/wrapsizer.h>

#include <string>
#include <utility>

#include "controls/theme_manager.h"
#include "core/translations.h"
#include "controls/beveled_panel.h"
#include "controls/gallery/pages.h"
#include "controls/gradient_button.h"
#include "controls/gradient_button_painter.h"
#include "controls/message_dialog_ex.h"

namespace {

// A button drawn in one fixed state, so pressed and focused looks can be seen
// side by side without holding the mouse.
class ButtonStatePreview : public wxWindow {
public:
    // The settings are stored before the window exists; the paint handler draws every pixel, so
    // the background is never erased.
    ButtonStatePreview(wxWindow* parent, const wxString& label, const ButtonStateStyle& style, bool pressed,
                       bool focused)
        : label_(label), style_(style), pressed_(pressed), focused_(focused)
    {
        SetBackgroundStyle(wxBG_STYLE_PAINT);
        Create(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxFULL_REPAINT_ON_RESIZE);
        // The label is measured in pixels but the size rule works in DIPs, so the extent goes
        // through ToDIP and the result back through FromDIP.
        SetMinSize(FromDIP(ButtonSizeForLabel(ToDIP(GetTextExtent(label_)))));
        Bind(wxEVT_PAINT, [this](wxPaintEvent&) {
            wxAutoBufferedPaintDC dc(this);
            ButtonPaintInput in;
            in.rect = wxRect(GetClientSize());
            in.style = style_;
            in.label = label_;
            in.font = GetFont();
            in.background = GetParent()->GetBackgroundColour();
            in.pressed = pressed_;
            // As in the real button, a pressed look hides the focus mark.
            in.focusMark = focused_ && !pressed_;
            in.focusInset = FromDIP(4);
            PaintGradientButton(dc, in);
        });
    }

private:
    // The label, style and the two flags are fixed at construction and never changed, so each
    // preview always paints the same state.
    wxString label_;
    ButtonStateStyle style_;
    bool pressed_;
    bool focused_;
};

// Indexed by theme index; the array bound is the theme count, so a change in that count must be
// matched here.
const char* const kThemeKeys[ThemeManager::kThemeCount] = {"theme.system", "theme.blue", "theme.green",
                                                           "theme.lavender", "theme.amber"};

// One beveled column per theme: a live button, four frozen previews, a disabled button and an
// unlabelled one, all built from the same theme.
wxWindow* themeColumn(wxWindow* parent, const Theme& theme, const wxString& title)
{
    auto* panel = new wxBeveledPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxBEVEL_RAISED,
                                     wxBEVEL_SUNKEN);
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    const int gap = panel->FromDIP(6);
    sizer->Add(new wxStaticText(panel, wxID_ANY, title), 0, wxALL | wxALIGN_CENTER_HORIZONTAL, gap);

    const ButtonStyles styles = BuildButtonStyles(theme);
    // The style table is indexed by the button state's integer value.
    auto style = [&](ButtonState s) { return styles[static_cast<int>(s)]; };
    sizer->Add(new wxGradientButton(panel, wxID_ANY, "Normal (hover, click)", theme), 0, wxALL | wxEXPAND, gap);
    sizer->Add(new ButtonStatePreview(panel, "Hover", style(ButtonState::Hover), false, false), 0,
               wxALL | wxEXPAND, gap);
    // Focused is passed as true, yet the pressed flag keeps the focus mark off, so this shows a
    // plain pressed look.
    sizer->Add(new ButtonStatePreview(panel, "Pressed", style(ButtonState::Pressed), true, true), 0,
               wxALL | wxEXPAND, gap);
    sizer->Add(new ButtonStatePreview(panel, "Focused", style(ButtonState::Normal), false, true), 0,
               wxALL | wxEXPAND, gap);
    sizer->Add(new ButtonStatePreview(panel, "Focused hover", style(ButtonState::FocusedHover), false, true), 0,
               wxALL | wxEXPAND, gap);
    auto* disabled = new wxGradientButton(panel, wxID_ANY, "Disabled", theme);
    // The button's Enable override repaints at once, so it is drawn greyed from the start.
    disabled->Enable(false);
    sizer->Add(disabled, 0, wxALL | wxEXPAND, gap);
    // With an empty label the button still takes the line height, so it is as tall as the labelled
    // ones.
    sizer->Add(new wxGradientButton(panel, wxID_ANY, "", theme), 0, wxALL, gap);
    panel->SetSizer(sizer);
    return panel;
}

// The label shows the two values exactly as they are passed to the panel.
wxWindow* bevelSample(wxWindow* parent, int outer, int inner)
{
    auto* panel = new wxBeveledPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, outer, inner);
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(new wxStaticText(panel, wxID_ANY, wxString::Format("outer %d, inner %d", outer, inner)), 1,
               wxALL | wxALIGN_CENTER, panel->FromDIP(14));
    panel->SetSizer(sizer);
    return panel;
}

struct MessageSample {
    const char* label;
    const char* text;
    long style;
};

// Each entry gives one button: its label is also the box title, and its style flags set the icon
// and the buttons shown.
const MessageSample kMessageSamples[] = {
    {"Information", "The configuration was saved.", wxOK | wxICON_INFORMATION | wxCENTRE},
    {"Warning", "Tellurivane is already running.", wxOK | wxICON_WARNING | wxCENTRE},
    {"Error", "The database could not be opened:\nunable to open database file", wxOK | wxICON_ERROR | wxCENTRE},
    {"Question", "Delete the selected target?", wxYES | wxNO | wxICON_QUESTION | wxCENTRE},
    {"Yes / No / Cancel", "Save the changes before closing?", wxYES | wxNO | wxCANCEL | wxICON_QUESTION | wxCENTRE},
    {"OK / Cancel", "Scanning will restart with the new period.", wxOK | wxCANCEL | wxCENTRE},
    {"Long message",
     "This message is far longer than three fifths of the screen is wide, so the box wraps it onto several lines "
     "instead of growing wider than the screen allows. The box itself is then exactly three fifths of the screen "
     "wide, and its height follows the number of lines the text needs.",
     wxOK | wxICON_WARNING | wxCENTRE},
};

// Names the four standard button codes with their numeric values, so the raw return can be
// checked; any other value is printed as a bare number.
wxString resultName(int result)
{
    switch (result) {
    case wxOK: return "OK (4)";
    case wxYES: return "Yes (2)";
    case wxNO: return "No (8)";
    case wxCANCEL: return "Cancel (16)";
    default: return wxString::Format("%d", result);
    }
}

} // namespace

wxWindow* createWidgetsPage(wxWindow* parent, ThemeManager& themes)
{
    auto* page = new wxScrolledWindow(parent, wxID_ANY);
    page->SetScrollRate(page->FromDIP(10), page->FromDIP(10));
    auto* main = new wxBoxSizer(wxVERTICAL);
    const int gap = page->FromDIP(8);

    main->Add(new wxStaticText(page, wxID_ANY, "Gradient buttons in the five themes"), 0, wxALL, gap);
    auto* columns = new wxBoxSizer(wxHORIZONTAL);
    // Each column gets theme i, whatever the current theme is, so all five sit side by side.
    for (int i = 0; i < ThemeManager::kThemeCount; ++i)
        columns->Add(themeColumn(page, themes.theme(i), tr(kThemeKeys[i])), 1, wxALL | wxEXPAND, gap / 2);
    main->Add(columns, 0, wxLEFT | wxRIGHT | wxEXPAND, gap);

    main->Add(new wxStaticText(page, wxID_ANY, "Beveled panels"), 0, wxALL, gap);
    auto* bevels = new wxBoxSizer(wxHORIZONTAL);
    // Each pair is handed on unchanged as the outer and inner bevel values.
    for (auto [outer, inner] : {std::pair{1, 2}, std::pair{2, 1}, std::pair{1, 0}, std::pair{2, 0}, std::pair{0, 0}})
        bevels->Add(bevelSample(page, outer, inner), 1, wxALL | wxEXPAND, gap / 2);
    main->Add(bevels, 0, wxLEFT | wxRIGHT | wxEXPAND, gap);

    main->Add(new wxStaticText(page, wxID_ANY, "Message boxes"), 0, wxALL, gap);
    auto* boxes = new wxWrapSizer(wxHORIZONTAL);
    // A single result label is shared by all the message buttons; it is created before the loop so
    // the handlers can capture it, and it goes into the sizer after the buttons so it sits below
    // them.
    auto* result = new wxStaticText(page, wxID_ANY, "Result: -");
    for (const MessageSample& sample : kMessageSamples) {
        // The message buttons use the current theme, unlike the columns above.
        auto* button = new wxGradientButton(page, wxID_ANY, sample.label, themes.current());
        // The sample is captured by value, and its strings point to static text, so the handler
        // never depends on the loop variable.
        button->Bind(wxEVT_BUTTON, [result, sample](wxCommandEvent&) {
            // The box is modal; the call returns the code of the button that closed it.
            const int r = wxMessageBoxEx(sample.text, sample.label, sample.style);
            result->SetLabel("Result: " + resultName(r));
        });
        boxes->Add(button, 0, wxALL, gap / 2);
    }
    main->Add(boxes, 0, wxLEFT | wxRIGHT | wxEXPAND, gap);
    main->Add(result, 0, wxALL, gap);

    page->SetSizer(main);
    // FitInside sets the virtual size from the sizer, so the scrollbars cover the whole content.
    page->FitInside();
    // Keep the focus off the sample buttons so each shows the state its label names.
    page->CallAfter([page] { page->SetFocusIgnoringChildren(); });
    return page;
}

/*
 * Builds the modal About dialog: a row with the logo (only when its picture loads) beside a bold,
 * enlarged headline and the version, then a separator, a centred wrapped description, a notice
 * carrying the current year, a link when a homepage is given, another separator and a themed Close
 * button. logoBundle gathers the logo at one and two times its size, so the static bitmap can pick
 * the sharper one on scaled screens. Close, Enter and Escape all end the modal loop with wxID_OK.
 * The header's getters expose the controls, and logo_ and link_ stay nullptr when they were not
 * made.
 */
#include "ui/about_window.h"

#include <wx/bmpbndl.h>
#include <wx/datetime.h>
#include <wx/hyperlink.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/statline.h>
#include <wx/stattext.h>
#include <wx/utils.h>


#include "controls/gradient_button.h"
#include "controls/theme_manager.h"
#include "core/logger.h"
#include "core/program_version.h"
#include "core/text_format.h"
#include "core/translations.h"
#include "ui/artwork.h"

namespace {

constexpr int kLogoSize = 64;

// The logo at 64 px, with the 128 px picture for screens that scale by two.
wxBitmapBundle logoBundle()
{
    wxVector<wxBitmap> bitmaps;
    // Each pass asks the artwork for one size and skips a picture that fails, so the bundle can
    // end up with two bitmaps, one or none.
    for (int size : {kLogoSize, 2 * kLogoSize}) {
        wxImage image = artwork::logoImage(size);
        if (!image.IsOk())
            continue;
        // A picture that comes back at another width is scaled to a square of the asked size:
        // asking for 128 and getting 256 gives 128×128.
        if (image.GetWidth() != size)
            image.Rescale(size, size, wxIMAGE_QUALITY_BICUBIC);
        bitmaps.push_back(wxBitmap(image));
    }
    // An empty vector gives a bundle the constructor sees as not OK, and then it logs an error
    // instead of showing a logo.
    return wxBitmapBundle::FromBitmaps(bitmaps);
}

} // namespace

wxString AboutWindow::websiteUrl()
{
    return wxString::FromUTF8(TV_HOMEPAGE_URL);
}

AboutWindow::AboutWindow(wxWindow* parent, std::shared_ptr<ThemeManager> themeManager,
                         const wxString& homepage)
    : wxDialog(parent, wxID_ANY, tr("about.title"), wxDefaultPosition, wxDefaultSize,
               wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX, "dialog"),
      themeManager_(std::move(themeManager))
{
    // The window colour rather than the dialog's default one, so the box looks like a page.
    SetBackgroundColour(wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOW));

    auto* top = new wxBoxSizer(wxVERTICAL);

    auto* row = new wxBoxSizer(wxHORIZONTAL);
    const wxBitmapBundle logo = logoBundle();
    if (logo.IsOk()) {
        logo_ = new wxStaticBitmap(this, wxID_ANY, logo);
        row->Add(logo_, 0, wxALIGN_CENTER_VERTICAL | wxALL, FromDIP(10));
    } else {
        gLogger.log(LogLevel::Error, "About window: the logo picture failed to load");
    }
    auto* column = new wxBoxSizer(wxVERTICAL);
    headline_ = new wxStaticText(this, wxID_ANY, tr("about.headline"));
    wxFont headlineFont = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
    headlineFont.SetWeight(wxFONTWEIGHT_BOLD);
    // The headline is the default GUI font, bold and eight points larger: a 9 pt system font gives
    // 17 pt.
    headlineFont.SetFractionalPointSize(headlineFont.GetFractionalPointSize() + 8);
    headline_->SetFont(headlineFont);
    // Wrapping at 400 DIP makes a long translated headline break over lines instead of widening
    // the box.
    headline_->Wrap(FromDIP(400));
    column->Add(headline_, 0, wxALL, FromDIP(5));
    version_ = new wxStaticText(this, wxID_ANY, textformat::formatText("about.version", programversion::number()));
    column->Add(version_, 0, wxLEFT | wxRIGHT | wxBOTTOM, FromDIP(5));
    row->Add(column, 1, wxEXPAND | wxALL, FromDIP(10));
    top->Add(row, 0, wxEXPAND);

    top->Add(new wxStaticLine(this), 0, wxEXPAND | wxLEFT | wxRIGHT, FromDIP(10));

    auto* description = new wxStaticText(this, wxID_ANY, tr("about.description"), wxDefaultPosition,
                                         wxDefaultSize, wxALIGN_CENTRE_HORIZONTAL);
    description->Wrap(FromDIP(350));
    top->Add(description, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, FromDIP(15));

    notice_ = new wxStaticText(this, wxID_ANY,
                               textformat::formatText("about.copyright", wxDateTime::Now().GetYear()));
    top->Add(notice_, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, FromDIP(5));

    // A link that leads nowhere would be worse than none.
    if (!homepage.empty()) {
        link_ = new wxHyperlinkCtrl(this, wxID_ANY, tr("about.visit_website"), homepage, wxDefaultPosition,
                                    wxDefaultSize, wxHL_DEFAULT_STYLE);
        top->Add(link_, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, FromDIP(10));
        // The handler does not call Skip, so this lambda is what opens the browser for each click.
        link_->Bind(wxEVT_HYPERLINK, [](wxHyperlinkEvent& event) { wxLaunchDefaultBrowser(event.GetURL()); });
    } else {
        // Without a link, the spacer keeps the gap above the separator.
        top->AddSpacer(FromDIP(10));
    }

    top->Add(new wxStaticLine(this), 0, wxEXPAND | wxLEFT | wxRIGHT, FromDIP(10));

    close_ = new wxGradientButton(this, wxID_OK, tr("common.close"), themeManager_->current());
    top->Add(close_, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, FromDIP(15));

    // Close is the answer to Enter and to Escape alike: the box changes nothing.
    // Enter on the focused link opens the link instead.
    SetAffirmativeId(wxID_OK);
    close_->SetEscape();
    close_->SetDefault();
    close_->SetFocus();

    SetSizer(top);
    // Only the width has a floor, 400 DIP. The height is left to Fit, which sizes the box to what
    // the sizer needs.
    SetMinSize(wxSize(FromDIP(400), -1));
    Fit();
    // Centring comes after Fit, so it uses the final size.
    CentreOnParent(wxBOTH);

    // EndModal needs the box to have been shown with ShowModal.
    close_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { EndModal(wxID_OK); });
}

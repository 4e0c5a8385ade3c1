#pragma once
// The About box: logo, name, version, a short description, the notice line
// with the current year, a link to the project's home when the build names
// one, and a Close button.
#include <wx/dialog.h>

#include <memory>

class ThemeManager;
class wxGradientButton;
class wxHyperlinkCtrl;
class wxStaticBitmap;
class wxStaticText;

class AboutWindow : public wxDialog {
public:
    /// homepage: the address the link opens; empty shows no link.
    AboutWindow(wxWindow* parent, std::shared_ptr<ThemeManager> themeManager,
                const wxString& homepage = websiteUrl());

    /// The project's home set at build time (TV_HOMEPAGE_URL), else empty.
    static wxString websiteUrl();

    wxStaticText* GetHeadline() const { return headline_; }
    wxStaticText* GetVersionText() const { return version_; }
    wxStaticText* GetNotice() const { return notice_; }
    /// The link to the project's home, or nullptr when there is none.
    wxHyperlinkCtrl* GetLink() const { return link_; }
    wxGradientButton* GetCloseButton() const { return close_; }
    /// The logo, or nullptr when its picture could not be loaded.
    wxStaticBitmap* GetLogo() const { return logo_; }

private:
    std::shared_ptr<ThemeManager> themeManager_;
    wxStaticBitmap* logo_ = nullptr;
    wxStaticText* headline_ = nullptr;
    wxStaticText* version_ = nullptr;
    wxStaticText* notice_ = nullptr;
    wxHyperlinkCtrl* link_ = nullptr;
    wxGradientButton* close_ = nullptr;
};

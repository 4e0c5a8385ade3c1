/*
 * Makes a static text in the system's default GUI font at weight 700 (bold), for use as a section
 * heading.
 */
#include "ui/section_title.h"

#include <wx/settings.h>
#include <wx/stattext.h>

wxStaticText* CreateSectionTitle(wxWindow* parent, const wxString& text)
{
    auto* title = new wxStaticText(parent, wxID_ANY, text);
    wxFont font = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
    font.SetNumericWeight(700);
    title->SetFont(font);
    return title;
}

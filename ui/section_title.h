#pragma once
// The bold title above each section of a dialog.
#include <wx/string.h>

class wxStaticText;
class wxWindow;

wxStaticText* CreateSectionTitle(wxWindow* parent, const wxString& text);

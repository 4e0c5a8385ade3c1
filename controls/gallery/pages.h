#pragma once
// Pages of the control gallery; each control family supplies its own page.
#include <wx/window.h>

class ThemeManager;

wxWindow* createWidgetsPage(wxWindow* parent, ThemeManager& themes);
wxWindow* createCellViewPage(wxWindow* parent, ThemeManager& themes);
wxWindow* createChartPage(wxWindow* parent, ThemeManager& themes);

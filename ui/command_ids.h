#pragma once
// Window and command identifiers of the main window. One identifier serves a
// menu item, a toolbar tool and a context-menu item where several exist.
#include <wx/defs.h>

namespace cmd {

enum : int {
    SaveConfig = 1000,
    LoadConfig = 1001,
    Preferences = 1002,
    AddHost = 1003,
    EditHost = 1004,
    DeleteHost = 1005,
    ManageServices = 1006,
    HelpContents = 1007,
    Logs = 1009,
    ThemeFirst = 1010,  ///< themes 0 to 4: 1010 to 1014
    ThemeLast = 1014,
    ViewStatistics = 1015,
    ToggleMonitoring = 1016,
    TrayRestore = 1017,
    TrayExit = 1018,
    Find = 1019,          ///< focus the search field above the list
    ProblemsOnly = 1020,  ///< show only hosts with a problem
    GroupMaintenance = 1021,
    QuietUntil = 1022,
    Outages = 4100,  ///< the window of every host's outages
    ExportReport = 4200,  ///< the report to hand on (4200 to 4249 are the reports')
    TraceRoute = 4150,  ///< trace the path to the selected host
    LanguageFirst = 1100,  ///< languages 0 to 98: 1100 to 1198
    LanguageLast = 1198,
    Toolbar = 2005,
    TargetList = 2006,
    StartStop = 2007,
    ScanNow = 2008,
    Resume = 2009,
    SearchField = 2010,
    Summary = 2011,
    Exit = wxID_EXIT,
    About = wxID_ABOUT,
};

/// Languages beyond this many get no menu item.
inline constexpr int kMaxLanguageItems = LanguageLast - LanguageFirst + 1;

} // namespace cmd

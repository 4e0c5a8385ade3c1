#pragma once
// The application object: brings the long-lived services up in a fixed order,
// refuses a second instance, shows the main window, and tears down in order.
#include <memory>
#include <string>

#include <wx/app.h>

#include "core/file_lock.h"
#include "core/program_options.h"
#include "core/single_instance.h"

class AppConfig;
class DatabaseManager;
class ThemeManager;

class Tellurivane : public wxApp {
public:
    Tellurivane() = default;

    bool OnInit() override;
    int OnExit() override;

    /// The command line as main() read it, before the toolkit starts.
    static void setStartOptions(const ProgramOptions& options);

private:
    /// Shows the translated "already running" warning.
    static void warnAlreadyRunning();
    /// Shows that another copy (or tellurivane-check) uses the database.
    static void warnDatabaseInUse(const std::string& databasePath);
    /// Where the language files came from, or why there are none.
    void logProgramFiles() const;

    std::shared_ptr<ThemeManager> themeManager_;
    std::shared_ptr<AppConfig> settings_;
    std::shared_ptr<DatabaseManager> database_;
    std::unique_ptr<SingleInstance> instanceLock_;
    std::unique_ptr<FileLock> databaseInUse_;  ///< while the database is open; see DatabaseManager::windowLockPath
    std::string langDir_;
    std::string langProblem_;
};

wxDECLARE_APP(Tellurivane);

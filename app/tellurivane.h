#pragma once
// The application object: brings the long-lived services up in a fixed order,
// refuses a second instance, shows the main window, and tears down in order.
#include <memory>

#include <wx/app.h>

#include "core/file_lock.h"
#include "core/single_instance.h"

class AppConfig;
class DatabaseManager;
class ThemeManager;

class Tellurivane : public wxApp {
public:
    Tellurivane() = default;

    bool OnInit() override;
    int OnExit() override;

private:
    /// Shows the translated "already running" warning.
    static void warnAlreadyRunning();

    std::shared_ptr<ThemeManager> themeManager_;
    std::shared_ptr<AppConfig> settings_;
    std::shared_ptr<DatabaseManager> database_;
    std::unique_ptr<SingleInstance> instanceLock_;
    std::unique_ptr<FileLock> databaseInUse_;  ///< while the database is open; see DatabaseManager::windowLockPath
};

wxDECLARE_APP(Tellurivane);

#include "app/tellurivane.h"

#include <wx/filename.h>
#include <wx/stdpaths.h>

#include "core/app_config.h"
#include "core/descriptor_limit.h"
#include "core/logger.h"
#include "core/net_startup.h"
#include "core/program_files.h"
#include "core/text_format.h"
#include "controls/theme_manager.h"
#include "core/translations.h"
#include "core/user_paths.h"
#include "controls/message_dialog_ex.h"
#include "storage/database_files.h"
#include "storage/database_manager.h"
#include "targets/target_store.h"
#include "ui/main_window.h"

#include <filesystem>

namespace {

ProgramOptions& startOptions()
{
    static ProgramOptions options;
    return options;
}

} // namespace

bool Tellurivane::OnInit()
{
    // 1. Name shown to the user; the internal name stays the executable's.
    SetAppDisplayName("Tellurivane");

    // 2. Settings.
    settings_ = std::make_shared<AppConfig>();
    settings_->load();

    // 3. Interface texts from "lang" beside the executable, else from the
    //    installed data directory. The log does not exist yet: what went
    //    wrong is kept for it.
    langDir_ = programfiles::path("lang");
    Translations& texts = Translations::instance();
    try {
        texts.loadDirectory(langDir_);
    } catch (const std::filesystem::filesystem_error& e) {
        // An unreadable "lang" directory leaves the keys as texts; the
        // program stays usable.
        langProblem_ = e.code().message();
    }
    texts.setLanguage(settings_->language());

    // 4. Colours.
    themeManager_ = std::make_shared<ThemeManager>();
    themeManager_->setCurrent(settings_->theme());

    // 5. One instance per user. This comes before logging, the network and
    // the database so that a second copy touches none of them. Only a lock
    // that another process holds means a second instance; one that cannot
    // be had at all is logged below and the program runs.
    instanceLock_ = std::make_unique<SingleInstance>(SingleInstance::defaultLockPath());
    if (instanceLock_->heldElsewhere()) {
        warnAlreadyRunning();
        instanceLock_.reset();
        return false;
    }
    // A copy started with other runtime directories (another session, a
    // different $XDG_RUNTIME_DIR) still meets this one at the database: two
    // windows on one file would hold each other's writes up.
    const std::string dataDir = userpaths::ensureDataDir();
    const std::string databasePath = dataDir + "/tellurivane.db";
    if (!dataDir.empty()) {
        databaseInUse_ = std::make_unique<FileLock>(DatabaseManager::windowLockPath(databasePath),
                                                    FileLock::Mode::Exclusive);
        if (databaseInUse_->heldElsewhere()) {
            warnDatabaseInUse(databasePath);
            databaseInUse_.reset();
            instanceLock_.reset();
            return false;
        }
    }

    // 6. Sockets. Every check in flight holds one: take every descriptor
    //    the hard limit allows (logged below).
    const DescriptorLimit descriptors = raiseDescriptorLimit();
    startNetworking();

    // 7. Log sinks: console first, then the file.
    initLogging();
    logProgramFiles();
    logDescriptorLimit(descriptors);
    if (!instanceLock_->acquired())
        gLogger.log(LogLevel::Warn, "Cannot take the single-instance lock '%s'; a second copy would not be noticed",
                    SingleInstance::defaultLockPath().c_str());
    if (settings_->tooLarge())
        gLogger.log(LogLevel::Warn, "The settings file '%s' is larger than %zu bytes and was not read; defaults are used",
                    settings_->configPath().utf8_string().c_str(), AppConfig::kMaxFileBytes);

    // 8-10. The database. Without one the program runs on memory only: the
    // failure is logged and the target list starts empty.
    database_ = std::make_shared<DatabaseManager>();
    if (dataDir.empty())
        gLogger.log(LogLevel::Error, "Cannot create the data directory '%s'; running without a database",
                    userpaths::dataDir().c_str());
    // Made by an earlier version, the files may be readable by everyone.
    if (!dataDir.empty())
        databasefiles::makePrivate(databasePath);
    if (!dataDir.empty() && database_->open(databasePath)) {
        // Tells tellurivane-check --db to leave this file alone while we run.
        if (!databaseInUse_->acquired())
            gLogger.log(LogLevel::Warn, "Cannot mark the database as in use: '%s'",
                        DatabaseManager::windowLockPath(databasePath).c_str());
        // Another program's lock (a backup, a sqlite3 shell) holds up no step
        // of the start: nothing here writes unless it must, and the window
        // shows results at once and says that they are saved later.
        if (database_->lockedElsewhere())
            gLogger.log(LogLevel::Warn, "The database is locked by another program: results are shown at once "
                                        "and saved once it is free");
        database_->initSchema();
        database_->seedDefaultServices();
    }
    // Without a database the hosts live in memory for this run only.
    auto targets = std::make_shared<TargetStore>(database_->isOpen() ? database_ : nullptr);

    // 11. The main window; it owns and starts the scan scheduler. Started
    //     minimised (at login), it goes where minimising would take it.
    auto* window = new MainWindow(tr("app.window_title"), wxDefaultPosition, wxSize(800, 600),
                                  themeManager_, settings_, database_, std::move(targets));
    window->showAtStart(startOptions().minimized);
    if (settings_->tooLarge())
        window->CallAfter([window, settings = settings_] {
            wxMessageBoxEx(textformat::formatText("app.settings_too_large", settings->configPath(),
                                                  settings->tooLargeKeptPath()),
                           tr("dialog.warning"), wxOK | wxICON_WARNING | wxCENTRE, window);
        });
    return true;
}

int Tellurivane::OnExit()
{
    // 1. Nothing uses the database any more: the main window has stopped the
    //    scheduler before it was destroyed.
    if (database_)
        database_->close();
    databaseInUse_.reset();
    // 2. OpenSSL 3 releases its global state by itself at process exit; an
    //    explicit OPENSSL_cleanup() would only break a late TLS user.
    // 3. Sockets.
    stopNetworking();
    // 4. Let the next instance start.
    instanceLock_.reset();
    return wxApp::OnExit();
}

void Tellurivane::setStartOptions(const ProgramOptions& options)
{
    startOptions() = options;
}

void Tellurivane::logProgramFiles() const
{
    if (!langProblem_.empty()) {
        gLogger.log(LogLevel::Error, "Cannot read the language files in '%s': %s; texts show as keys",
                    langDir_.c_str(), langProblem_.c_str());
    } else if (Translations::instance().languages().empty()) {
        std::string searched;
        for (const auto& dir : programfiles::searchDirs())
            searched += (searched.empty() ? "'" : ", '") + dir + "'";
        gLogger.log(LogLevel::Error, "No language files in 'lang' of %s; texts show as keys",
                    searched.c_str());
    } else {
        gLogger.log(LogLevel::Info, "Language files from '%s'", langDir_.c_str());
    }
}

void Tellurivane::warnAlreadyRunning()
{
    wxMessageBoxEx(tr("app.already_running"), tr("dialog.warning"), wxOK | wxICON_WARNING | wxCENTRE,
                   nullptr);
}

void Tellurivane::warnDatabaseInUse(const std::string& databasePath)
{
    wxMessageBoxEx(textformat::formatText("app.database_in_use", databasePath), tr("dialog.warning"),
                   wxOK | wxICON_WARNING | wxCENTRE, nullptr);
}

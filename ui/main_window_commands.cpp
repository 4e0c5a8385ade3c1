// MainWindow: every command of the menus, the toolbar, the context menu and
// the banner, in one place.
#include "ui/main_window.h"

#include <wx/busyinfo.h>
#include <wx/filedlg.h>
#include <wx/menu.h>
#include <wx/toolbar.h>
#include <wx/utils.h>

#include <algorithm>
#include <exception>
#include <map>

#include "controls/cell_view.h"
#include "controls/cell_view_default_data_source.h"
#include "controls/message_dialog_ex.h"
#include "controls/theme_manager.h"
#include "core/app_config.h"
#include "core/logger.h"
#include "core/program_files.h"
#include "core/text_format.h"
#include "core/translations.h"
#include "engine/scan_scheduler.h"
#include "model/config_file.h"
#include "model/target_manager.h"
#include "storage/database_manager.h"
#include "ui/about_window.h"
#include "ui/add_target_window.h"
#include "ui/command_ids.h"
#include "ui/edit_service_window.h"
#include "ui/help_file.h"
#include "ui/host_statistics_window.h"
#include "ui/log_window.h"
#include "ui/preferences_window.h"

namespace {

void warn(const wxString& message)
{
    wxMessageBoxEx(message, tr("dialog.warning"), wxOK | wxICON_WARNING | wxCENTRE, nullptr);
}

void showError(const wxString& message)
{
    wxMessageBoxEx(message, tr("dialog.error"), wxOK | wxICON_ERROR | wxCENTRE, nullptr);
}

void inform(const wxString& message)
{
    wxMessageBoxEx(message, tr("dialog.information"), wxOK | wxICON_INFORMATION | wxCENTRE,
                   nullptr);
}

bool confirm(const wxString& message)
{
    return wxMessageBoxEx(message, tr("dialog.confirm"), wxYES_NO | wxICON_QUESTION | wxCENTRE,
                          nullptr) == wxYES;
}

wxString configWildcard()
{
    return tr("config.json_files") + "|*.json";
}

bool hasHost(const std::string& hostname)
{
    const auto& targets = TargetManager::instance().targets();
    return std::any_of(targets.begin(), targets.end(),
                       [&](const Target& t) { return t.hostname == hostname; });
}

} // namespace

void MainWindow::onCommand(wxCommandEvent& event)
{
    const int id = event.GetId();
    if (id >= cmd::ThemeFirst && id <= cmd::ThemeLast) {
        chooseTheme(id);
        return;
    }
    if (id >= cmd::LanguageFirst && id <= cmd::LanguageLast) {
        chooseLanguage(id);
        return;
    }
    switch (id) {
    case cmd::AddHost: addHost(); break;
    case cmd::EditHost: editHost(); break;
    case cmd::DeleteHost: deleteHost(); break;
    case cmd::ToggleMonitoring: toggleMonitoring(); break;
    case cmd::ViewStatistics: viewStatistics(); break;
    case cmd::ManageServices: manageServices(); break;
    case cmd::Preferences: preferences(); break;
    case cmd::Logs: showLogs(); break;
    case cmd::About: about(); break;
    case cmd::HelpContents: helpContents(); break;
    case cmd::LoadConfig: loadConfiguration(); break;
    case cmd::SaveConfig: saveConfiguration(); break;
    case cmd::StartStop: startStop(); break;
    case cmd::ScanNow: scanNow(); break;
    case cmd::Exit: Close(false); break;
    default: event.Skip(); break;
    }
}

void MainWindow::updateSelectionCommands()
{
    const bool target = list_ != nullptr && selectedTarget() >= 0;
    wxMenuBar* bar = GetMenuBar();
    wxToolBar* tools = GetToolBar();
    for (int id : {cmd::EditHost, cmd::DeleteHost, cmd::ViewStatistics}) {
        if (bar != nullptr && bar->FindItem(id) != nullptr)
            bar->Enable(id, target);
        if (tools != nullptr && tools->FindById(id) != nullptr)
            tools->EnableTool(id, target);
    }
}

int MainWindow::selectedTarget() const
{
    const int row = list_ != nullptr ? list_->GetSelectedRow() : -1;
    if (row < 0 || row >= static_cast<int>(rowTargets_.size()))
        return -1;
    const int index = rowTargets_[row];
    return index >= 0 && index < static_cast<int>(TargetManager::instance().targets().size())
               ? index
               : -1;
}

// --- targets ---

void MainWindow::addHost()
{
    AddTargetWindow dialog(this, themeManager_);
    if (dialog.ShowModal() != wxID_OK)
        return;
    if (dialog.isSeveralMode()) {
        // All or nothing: a host that came in meanwhile refuses the whole list.
        if (!TargetManager::instance().addTargets(dialog.batchTargets()))
            warn(tr("target.hosts_add_failed"));
        resetList(true);
        return;
    }
    const Target& target = dialog.target();
    // The dialog refuses a known host name already; the list may have changed
    // while it was open (a configuration load cannot, but be sure).
    if (hasHost(target.hostname)) {
        warn(textformat::formatText("target.duplicate_host", target.hostname));
        return;
    }
    TargetManager::instance().addTarget(target);
    resetList(true);
}

int MainWindow::targetToActOn(const char* nothingSelectedKey)
{
    if (list_->GetSelectedRow() < 0) {
        warn(tr(nothingSelectedKey));
        return -1;
    }
    // A group header is selected: nothing to act on, nothing to say.
    return selectedTarget();
}

void MainWindow::editHost()
{
    const int index = targetToActOn("main.select_target_edit");
    if (index < 0)
        return;
    AddTargetWindow dialog(this, themeManager_, TargetManager::instance().targets()[index]);
    if (dialog.ShowModal() != wxID_OK)
        return;
    TargetManager::instance().updateTarget(dialog.target());
    resetList(true);
}

void MainWindow::deleteHost()
{
    const int index = targetToActOn("main.select_target_delete");
    if (index < 0)
        return;
    const std::string host = TargetManager::instance().targets()[index].hostname;
    if (!confirm(textformat::formatText("main.confirm_delete_target", host)))
        return;
    // The question was modal: find the target again by its name.
    const auto& targets = TargetManager::instance().targets();
    const auto it = std::find_if(targets.begin(), targets.end(),
                                 [&](const Target& t) { return t.hostname == host; });
    if (it == targets.end())
        return;
    TargetManager::instance().removeTargetAt(static_cast<std::size_t>(it - targets.begin()));
    resetList(true);
}

void MainWindow::toggleMonitoring()
{
    const int index = selectedTarget();
    if (index < 0)
        return;
    Target target = TargetManager::instance().targets()[index];
    target.enabled = !target.enabled;
    TargetManager::instance().updateTarget(target);

    wxString label = Translations::fromUtf8Lossy(target.hostname);
    if (!target.enabled)
        label += " " + tr("target.monitoring_disabled");
    source_->SetCellText(label, static_cast<unsigned>(list_->GetSelectedRow()), 0);
    reloadLatest();
    applyListColours();
    recolourResults();
    refreshUptime(true);
    applyListFonts();
    list_->Refresh();
    updateStatusIcon(false);
}

// --- the other windows ---

void MainWindow::viewStatistics()
{
    const int index = targetToActOn("main.select_target_edit");
    if (index < 0)
        return;
    // Modeless, any number at once; each holds a copy of its target and goes
    // with the main window when that closes.
    const Target target = TargetManager::instance().targets()[index];
    auto* window = new HostStatisticsWindow(this, target, database_, themeManager_);
    std::map<std::string, std::string> certificateEnds;
    for (const Service& service : target.services) {
        const auto it = latest_.find({target.hostname, service.name});
        if (it != latest_.end() && !it->second.tls_not_after.empty())
            certificateEnds[service.name] = it->second.tls_not_after;
    }
    window->showCertificateEnds(certificateEnds);
    window->Show();
    window->Raise();
}

void MainWindow::manageServices()
{
    // Every change is written through as it is made; the targets keep their
    // own copies of their services, so the list stays as it is.
    EditServiceWindow dialog(this, tr("edit_service.title"), themeManager_, database_);
    dialog.ShowModal();
}

void MainWindow::preferences()
{
    PreferencesWindow dialog(this, settings_, themeManager_);
    if (dialog.ShowModal() != wxID_OK)
        return;
    // The tray, the list's groups, uptime column, fonts and colours follow
    // the new values at once; the scheduler and the alarms read theirs when
    // they next need them.
    syncTrayIcon();
    resetList(true);
}

void MainWindow::showLogs()
{
    auto* window = new LogWindow(this, logFilePath(), themeManager_);
    window->Show();
    window->Raise();
}

void MainWindow::about()
{
    AboutWindow dialog(this, themeManager_);
    dialog.ShowModal();
}

// --- help ---

void MainWindow::helpContents()
{
    const std::string page = helpFilePath(programfiles::path("help"),
                                          Translations::instance().currentLanguage());
    if (page.empty()) {
        showError(tr("help.not_found"));
        return;
    }
    wxLaunchDefaultBrowser(fileUrl(page));
}

// --- configuration file ---

void MainWindow::loadConfiguration()
{
    wxFileDialog chooser(this, tr("config.load_title"), wxString(), wxString(), configWildcard(),
                         wxFD_OPEN | wxFD_FILE_MUST_EXIST, wxDefaultPosition, wxDefaultSize,
                         "filedlg");
    if (chooser.ShowModal() == wxID_OK)
        loadConfigurationFile(chooser.GetPath());
}

void MainWindow::loadConfigurationFile(const wxString& path)
{
    if (!confirm(tr("config.confirm_replace")))
        return;
    ConfigFileContents contents;
    try {
        contents = loadConfigFile(path.utf8_string());
    } catch (const std::exception& e) {
        showError(Translations::fromUtf8Lossy(e.what()));
        return;
    }
    {
        wxBusyCursor busy;
        scheduler_->stop();
    }
    const bool replaced =
        TargetManager::instance().replaceAll(contents.services, contents.targets);
    if (replaced)
        resetList(true);
    scheduler_->start();
    if (!replaced) {
        showError(tr("config.store_failed"));
        return;
    }
    inform(textformat::formatText("config.loaded", contents.targets.size(),
                                  contents.services.size()));
}

void MainWindow::saveConfiguration()
{
    wxFileDialog chooser(this, tr("config.save_title"), wxString(), "tellurivane_config.json",
                         configWildcard(), wxFD_SAVE | wxFD_OVERWRITE_PROMPT, wxDefaultPosition,
                         wxDefaultSize, "filedlg");
    if (chooser.ShowModal() == wxID_OK)
        saveConfigurationFile(chooser.GetPath());
}

void MainWindow::saveConfigurationFile(const wxString& path)
{
    try {
        const TargetManager& manager = TargetManager::instance();
        saveConfigFile(path.utf8_string(), manager.services(), manager.targets());
    } catch (const ForeignLinkError& e) {
        showError(textformat::formatText("config.save_foreign_link", e.path()));
        return;
    } catch (const std::exception& e) {
        showError(Translations::fromUtf8Lossy(e.what()));
        return;
    }
    inform(tr("config.saved"));
}

// --- view ---

void MainWindow::chooseTheme(int id)
{
    int index = 1;
    switch (id) {
    case cmd::ThemeFirst: index = 0; break;
    case cmd::ThemeFirst + 2: index = 2; break;
    case cmd::ThemeFirst + 3: index = 3; break;
    case cmd::ThemeFirst + 4: index = 4; break;
    default: break;
    }
    themeManager_->setCurrent(index);
    settings_->setTheme(index);
    applyBannerColours();
    applyListColours();
    recolourResults();
    list_->Refresh();
}

void MainWindow::chooseLanguage(int id)
{
    const auto& languages = Translations::instance().languages();
    const std::size_t index = static_cast<std::size_t>(id - cmd::LanguageFirst);
    if (index >= languages.size())
        return;
    const std::string code = languages[index].code;
    // The switch rebuilds the menu bar this command came from: it runs after
    // the menu has finished with its event.
    CallAfter([this, code] {
        Translations::instance().setLanguage(code);
        settings_->setLanguage(code);
    });
}

// --- scanning ---

void MainWindow::startStop()
{
    if (scheduler_->isRunning()) {
        wxBusyCursor busy;
        scheduler_->stop();
    } else {
        scheduler_->start();
    }
    updateToolbarState();
    updatePausedState();
}

void MainWindow::scanNow()
{
    if (scheduler_->isRunning())
        scheduler_->requestScanNow();
}

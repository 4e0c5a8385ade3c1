// MainWindow: every command of the menus, the toolbar, the context menu and
// the banner, in one place.
#include "ui/main_window.h"

#include <wx/busyinfo.h>
#include <wx/filedlg.h>
#include <wx/filefn.h>
#include <wx/filename.h>
#include <wx/menu.h>
#include <wx/srchctrl.h>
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
#include "storage/database_manager.h"
#include "targets/target_store.h"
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

// At most this many names are listed in a message; the rest are counted.
constexpr std::size_t kNamesListed = 10;

wxString listedNames(const std::vector<wxString>& names)
{
    wxString text;
    for (std::size_t i = 0; i < names.size() && i < kNamesListed; ++i)
        text += (i == 0 ? wxString() : wxString(", ")) + names[i];
    if (names.size() > kNamesListed)
        text += " " + textformat::formatText("config.skipped_more", names.size() - kNamesListed);
    return text;
}

// What a load put in place, and every entry of the file it left out.
wxString loadedText(const TargetStore::Replacement& loaded)
{
    wxString text = textformat::formatText("config.loaded", loaded.targets, loaded.services);
    if (!loaded.skippedHosts.empty()) {
        std::vector<wxString> names;
        for (const std::string& host : loaded.skippedHosts)
            names.push_back(host.empty() ? tr("common.none") : Translations::fromUtf8Lossy(host));
        text += "\n" + textformat::formatText("config.skipped_hosts", listedNames(names));
    }
    if (!loaded.skippedServices.empty()) {
        std::vector<wxString> names;
        for (const Service& service : loaded.skippedServices) {
            wxString name = Translations::fromUtf8Lossy(service.name) + " (" +
                            wxString::FromUTF8(toString(service.protocol));
            if (service.protocol != Protocol::ICMP)
                name += wxString::Format(":%d", static_cast<int>(service.port));
            names.push_back(name + ")");
        }
        text += "\n" + textformat::formatText("config.skipped_services", listedNames(names));
    }
    return text;
}

// Where a file chooser opens: the folder a configuration was last loaded
// from or saved to, while it is there, else the user's home; never the
// program's working directory.
wxString chooserFolder(const AppConfig& settings)
{
    const wxString last = wxString::FromUTF8(settings.lastFolder());
    return !last.empty() && wxDirExists(last) ? last : wxGetHomeDir();
}

void rememberFolder(AppConfig& settings, const wxString& path)
{
    settings.setLastFolder(wxFileName(path).GetPath().utf8_string());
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
    case cmd::Outages: showOutages(); break;
    case cmd::ManageServices: manageServices(); break;
    case cmd::Preferences: preferences(); break;
    case cmd::Logs: showLogs(); break;
    case cmd::About: about(); break;
    case cmd::HelpContents: helpContents(); break;
    case cmd::LoadConfig: loadConfiguration(); break;
    case cmd::SaveConfig: saveConfiguration(); break;
    case cmd::StartStop: startStop(); break;
    case cmd::ScanNow: scanNow(); break;
    case cmd::QuietUntil: chooseQuietUntil(); break;
    case cmd::ExportReport: exportReport(); break;
    case cmd::Exit: Close(false); break;
    case cmd::Find:
        search_->SetFocus();
        search_->SelectAll();
        break;
    case cmd::ProblemsOnly: setProblemsOnly(event.IsChecked()); break;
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
    updateHeaderHint(list_ != nullptr && !target && list_->GetSelectedRow() >= 0);
}

void MainWindow::updateHeaderHint(bool headerSelected)
{
    // A greyed tool alone does not say why: the tooltips and the status bar do.
    if (wxToolBar* tools = GetToolBar()) {
        const bool known = tools->FindById(cmd::EditHost) != nullptr;
        if (known) {
            tools->SetToolShortHelp(cmd::EditHost, headerSelected ? tr("main.header_cannot_edit")
                                                                  : tr("toolbar.edit_host_help"));
            tools->SetToolShortHelp(cmd::DeleteHost, headerSelected ? tr("main.header_cannot_delete")
                                                                    : tr("toolbar.delete_host_help"));
        }
    }
    const wxString hint = headerSelected ? tr("main.header_selected_hint") : wxString();
    if (hint != headerHint_) {
        headerHint_ = hint;
        setStatus(0, stateText_);
    }
}

int MainWindow::selectedTarget() const
{
    const int row = list_ != nullptr ? list_->GetSelectedRow() : -1;
    if (row < 0 || row >= static_cast<int>(rowTargets_.size()))
        return -1;
    const int index = rowTargets_[row];
    return index >= 0 && index < static_cast<int>(shown_->size()) ? index : -1;
}

// --- targets ---

// A change the database refuses is not made, and the window says so; the
// dialog then comes back with what was entered, to try again or cancel.
void MainWindow::addHost()
{
    AddTargetWindow dialog(this, themeManager_, targets_, settings_);
    while (dialog.ShowModal() == wxID_OK) {
        addCatalogueEntries(dialog.newCatalogueEntries());
        if (dialog.isSeveralMode()) {
            // All or nothing: a host that came in meanwhile refuses the whole list.
            const TargetStore::Change change = targets_->addTargets(dialog.batchTargets());
            if (change == TargetStore::Change::NotSaved) {
                warn(tr("target.hosts_not_saved"));
                continue;
            }
            if (change == TargetStore::Change::Invalid)
                warn(tr("target.hosts_add_failed"));
            resetList(true);
            return;
        }
        const Target& target = dialog.target();
        switch (targets_->addTarget(target)) {
        case TargetStore::Change::Made:
            resetList(true);
            return;
        case TargetStore::Change::Invalid:
            // The dialog refuses a known host name already; the list may have
            // changed while it was open (a configuration load cannot, but be sure).
            warn(textformat::formatText("target.duplicate_host", target.hostname));
            return;
        case TargetStore::Change::NotSaved:
            warn(tr("target.add_not_saved"));
            break;
        }
    }
}

// Services typed in the host dialog join the catalogue; the host keeps its own
// copy whether or not the database takes them.
void MainWindow::addCatalogueEntries(const std::vector<Service>& entries)
{
    bool saved = true;
    for (const Service& entry : entries) {
        const TargetStore::Services present = targets_->services();
        if (std::none_of(present->begin(), present->end(), [&](const Service& s) { return s.sameAs(entry); }))
            saved = targets_->addService(entry) != TargetStore::Change::NotSaved && saved;
    }
    if (!saved)
        warn(tr("edit_service.not_saved"));
}

const Target* MainWindow::targetToActOn(const char* nothingSelectedKey)
{
    if (list_->GetSelectedRow() < 0) {
        warn(tr(nothingSelectedKey));
        return nullptr;
    }
    // A group header is selected: say what to do instead.
    const int index = selectedTarget();
    if (index < 0) {
        warn(tr("main.header_selected_command"));
        return nullptr;
    }
    return &(*shown_)[static_cast<std::size_t>(index)];
}

void MainWindow::editHost()
{
    const Target* selected = targetToActOn("main.select_target_edit");
    if (selected == nullptr)
        return;
    AddTargetWindow dialog(this, themeManager_, targets_, *selected, settings_);
    while (dialog.ShowModal() == wxID_OK) {
        addCatalogueEntries(dialog.newCatalogueEntries());
        if (targets_->updateTarget(dialog.target()) == TargetStore::Change::NotSaved) {
            warn(tr("target.edit_not_saved"));
            continue;
        }
        // Made, or the host went meanwhile: the list shows what is there.
        resetList(true);
        return;
    }
}

void MainWindow::deleteHost()
{
    const Target* selected = targetToActOn("main.select_target_delete");
    if (selected == nullptr)
        return;
    const std::string host = selected->hostname;
    if (!confirm(textformat::formatText("main.confirm_delete_target", host)))
        return;
    if (targets_->removeTarget(host) == TargetStore::Change::NotSaved) {
        warn(tr("target.change_not_saved"));
        return;
    }
    resetList(true);
}

void MainWindow::toggleMonitoring()
{
    if (targetToActOn("main.select_target_edit") == nullptr)
        return;
    const int index = selectedTarget();
    Target target = (*shown_)[static_cast<std::size_t>(index)];
    target.enabled = !target.enabled;
    const TargetStore::Change change = targets_->updateTarget(target);
    if (change == TargetStore::Change::NotSaved) {
        warn(tr("target.change_not_saved"));
        return;
    }
    if (change == TargetStore::Change::Invalid) {
        resetList(true);
        return;
    }
    // An update keeps every target in its place: the rows stay as they are
    // and only learn the new state.
    shown_ = targets_->targets();

    wxString label = Translations::fromUtf8Lossy(target.hostname);
    if (!target.enabled)
        label += " " + tr("target.monitoring_disabled");
    source_->SetCellText(label, static_cast<unsigned>(list_->GetSelectedRow()), 0);
    reloadLatest();
    if (filter_.active()) {
        // The host may now be in or out of the filter.
        fillRows();
        refreshUptime(true);
        updateStatusIcon(false);
        return;
    }
    assessAll();
    applyListColours();
    recolourResults();
    refreshUptime(true);
    applyListFonts();
    updateCounts();
    list_->Refresh();
    updateStatusIcon(false);
}

// --- the other windows ---

void MainWindow::viewStatistics()
{
    const Target* selected = targetToActOn("main.select_target_edit");
    if (selected == nullptr)
        return;
    // Modeless, any number at once; each holds a copy of its target and goes
    // with the main window when that closes.
    const Target target = *selected;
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
    EditServiceWindow dialog(this, tr("edit_service.title"), themeManager_, targets_);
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
    if (dialog.Changes().metrics)
        applyMetrics(true);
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
    const wxString shownPath = wxString::FromUTF8(page);
    openInBrowser(fileUrl(page), [shownPath] { inform(textformat::formatText("help.no_browser", shownPath)); });
}

// --- configuration file ---

void MainWindow::loadConfiguration()
{
    wxFileDialog chooser(this, tr("config.load_title"), chooserFolder(*settings_), wxString(), configWildcard(),
                         wxFD_OPEN | wxFD_FILE_MUST_EXIST, wxDefaultPosition, wxDefaultSize,
                         "filedlg");
    if (chooser.ShowModal() != wxID_OK)
        return;
    rememberFolder(*settings_, chooser.GetPath());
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
    const TargetStore::Replacement loaded = targets_->replaceAll(contents.services, contents.targets);
    const bool replaced = loaded.change == TargetStore::Change::Made;
    if (replaced)
        resetList(true);
    scheduler_->start();
    // The list was built while scanning stood still: it takes the running
    // colours and the status line says what the scheduler does.
    updateToolbarState();
    updatePausedState();
    if (!replaced) {
        showError(tr("config.store_failed"));
        return;
    }
    inform(loadedText(loaded));
}

void MainWindow::saveConfiguration()
{
    wxFileDialog chooser(this, tr("config.save_title"), chooserFolder(*settings_), "tellurivane_config.json",
                         configWildcard(), wxFD_SAVE | wxFD_OVERWRITE_PROMPT, wxDefaultPosition,
                         wxDefaultSize, "filedlg");
    if (chooser.ShowModal() != wxID_OK)
        return;
    rememberFolder(*settings_, chooser.GetPath());
    saveConfigurationFile(chooser.GetPath());
}

void MainWindow::saveConfigurationFile(const wxString& path)
{
    try {
        saveConfigFile(path.utf8_string(), *targets_->services(), *targets_->targets());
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

// MainWindow: the frame, its menus, toolbar, status bar and content, the
// labels in the current language, the scheduler's events and the paused state.
#include "ui/main_window.h"

#include <algorithm>
#include <climits>
#include <cstdint>

#include <wx/artprov.h>
#include <wx/display.h>
#include <wx/menu.h>
#include <wx/srchctrl.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/statusbr.h>
#include <wx/toolbar.h>

#include "controls/beveled_panel.h"
#include "controls/cell_view.h"
#include "controls/cell_view_default_data_source.h"
#include "controls/gradient_button.h"
#include "controls/message_dialog_ex.h"
#include "controls/theme_manager.h"
#include "core/app_config.h"
#include "core/logger.h"
#include "core/text_format.h"
#include "core/translations.h"
#include "engine/scan_scheduler.h"
#include "engine/sensor.h"
#include "storage/database_manager.h"
#include "ui/window_metrics.h"
#include "targets/target_store.h"
#include "engine/action_dispatcher.h"
#include "ui/alarm_sound.h"
#include "ui/artwork.h"
#include "ui/command_ids.h"
#include "ui/desktop_notifier.h"
#include "ui/status_summary.h"
#include "ui/tray_icon.h"
#include "ui/tray_watch.h"
#include "storage/uptime_tally.h"

namespace {

// Floor for the width of status field 1, in DIPs; fitLastScanField widens the field beyond this
// when the measured last-scan text needs more room.
constexpr int kLastScanFieldWidth = 150;
// Logical size of every toolbar picture; toolPicture makes each picture at this size and at twice
// it, so 24 and 48 pixels.
constexpr int kToolSize = 24;

// A fully transparent picture of the given size.
wxImage emptyPicture(int size)
{
    // The third argument clears the pixels to black, but the alpha set below hides them entirely.
    wxImage image(size, size, true);
    image.InitAlpha();
    // One alpha byte per pixel, so size * size bytes are set transparent.
    std::fill_n(image.GetAlpha(), size * size, wxIMAGE_ALPHA_TRANSPARENT);
    return image;
}

// A toolbar picture from its 64-pixel source, at the tool size and at twice
// that for high-resolution screens. A missing picture becomes an empty one so
// the tool still shows its label.
wxBitmapBundle toolPicture(const wxImage& source)
{
    // A failed load falls back to the same 64-pixel size as a real source, so the scaling below
    // treats both alike.
    wxImage image = source.IsOk() ? source : emptyPicture(64);
    // Turns a mask into an alpha channel so the bicubic scaling keeps the transparent parts
    // transparent.
    if (image.HasMask())
        image.InitAlpha();
    wxVector<wxBitmap> sizes;
    // Scale 1 gives the 24-pixel bitmap and scale 2 the 48-pixel one.
    for (int scale : {1, 2})
        sizes.push_back(wxBitmap(
            image.Scale(kToolSize * scale, kToolSize * scale, wxIMAGE_QUALITY_BICUBIC)));
    // The bundle lets the toolbar pick the bitmap that fits the window's display scale.
    return wxBitmapBundle::FromBitmaps(sizes);
}

} // namespace

// targets_ is dereferenced while the members are set up, so a null target store cannot be passed
// in.
MainWindow::MainWindow(const wxString& title, const wxPoint& position, const wxSize& size,
                       std::shared_ptr<ThemeManager> themeManager,
                       std::shared_ptr<AppConfig> settings,
                       std::shared_ptr<DatabaseManager> database,
                       std::shared_ptr<TargetStore> targets,
                       std::shared_ptr<Sensor> sensor)
    : wxFrame(nullptr, wxID_ANY, title, position, size, wxDEFAULT_FRAME_STYLE, "frame"),
      themeManager_(std::move(themeManager)), settings_(std::move(settings)),
      database_(std::move(database)), targets_(std::move(targets)), shown_(targets_->targets()),
      source_(std::make_unique<wxCellViewDefaultDataSource>()),
      uptimeTally_(std::make_shared<UptimeTally>())
{
    // Without an owner the timers would send their events nowhere; bindEvents matches them to this
    // frame by each timer's id.
    pausedTimer_.SetOwner(this);
    storageTimer_.SetOwner(this);

    // Icons are set only when the artwork yields any, so a missing logo leaves the platform
    // default.
    if (const wxIconBundle logo = artwork::logoIcons(); !logo.IsEmpty())
        SetIcons(logo);
    // The screen it opens on decides: a laptop screen, or one at a desktop
    // scale of 2, has fewer logical pixels than the size asked for.
    {
        // Before the window is shown it may sit on no display; display 0 is used then.
        const int index = wxDisplay::GetFromWindow(this);
        const wxRect area = wxDisplay(index != wxNOT_FOUND ? static_cast<unsigned>(index) : 0u).GetClientArea();
        // The minimum size is clipped as well, so it can never be larger than the screen allows.
        SetMinSize(sizeForScreen(FromDIP(wxSize(640, 400)), area.GetSize()));
        SetSize(sizeForScreen(GetSize(), area.GetSize()));
    }
    // Centring comes after the sizing so it uses the final, clipped size.
    Centre(wxBOTH);
    SetBackgroundColour(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE));

    buildMenuBar();
    buildToolBar();

    // Field 0 holds the state text, field 1 the last scan time, and field 2 is covered by the
    // summary control.
    CreateStatusBar(3, wxSTB_DEFAULT_STYLE, wxID_ANY, "statusBar");
    // The summary is a child of the status bar and is not managed by a sizer; placeSummary moves
    // it over field 2.
    summary_ = new StatusSummary(GetStatusBar(), cmd::Summary);
    // Each resize of the bar moves the summary again; Skip lets the bar do its own resize handling
    // too.
    GetStatusBar()->Bind(wxEVT_SIZE, [this](wxSizeEvent& event) {
        placeSummary();
        event.Skip();
    });
    // This must follow the summary's creation, because field 2 is as wide as the summary's best
    // size.
    fitLastScanField();
    // Worked out before the first setStatus so the ready text already shows in its read-only form.
    databaseReadOnly_ = database_ && database_->readOnlyReason() != DatabaseManager::ReadOnlyReason::None;
    setStatus(0, tr("main.status_ready"));

    syncTrayIcon();
    buildContent();
    bindEvents();

    // The scheduler comes after bindEvents, so the handlers for its pass and result events exist
    // before it starts.
    scheduler_ = std::make_unique<ScanScheduler>(settings_, targets_, database_, this, std::move(sensor));
    scheduler_->start();
    applyMetrics(false);
    // Said at once, also when there is nothing to probe yet.
    lockedAtStart_ = database_ && database_->lockedElsewhere();

    // The listener captures this; the destructor removes it first so no language change reaches a
    // window being torn down.
    Translations::instance().setChangeListener([this] { relabel(true); });
    // With false only the menu bar is rebuilt; the toolbar was just made in the current language.
    relabel(false);
    updateToolbarState();
    updateStorageNote();
    // The dialog runs from the event loop once the constructor has returned, not in the middle of
    // construction.
    if (databaseReadOnly_)
        CallAfter([this] { warnReadOnlyDatabase(); });
}

// Clips a size to a screen area, less a margin. Example: area 1366x768 gives margin 768 / 20 = 38;
// a wanted 1200x800 becomes 1200 (under 1328) by 730 (768 - 38). An empty or negative area returns
// the wanted size unchanged.
wxSize MainWindow::sizeForScreen(const wxSize& wanted, const wxSize& area)
{
    if (area.x <= 0 || area.y <= 0)
        return wanted;
    // Some room is left for the window's frame, which the client area of the
    // screen does not count.
    const int margin = std::min(area.x, area.y) / 20;
    // The std::max with 1 keeps each side at least one pixel on a very small area.
    return wxSize(std::max(1, std::min(wanted.x, area.x - margin)), std::max(1, std::min(wanted.y, area.y - margin)));
}

// The list was handed source_.get(), so it is given a null source before source_ is destroyed; the
// database is released only after the scheduler that was built from it.
MainWindow::~MainWindow()
{
    Translations::instance().setChangeListener(nullptr);
    metrics_.reset();  // no scrape reads the window's state any more
    if (scheduler_)
        scheduler_->stop();
    // A running uptime query delivers nothing more.
    uptimeRunner_.cancel();
    notifier_.reset();
    trayWatch_.reset();
    trayIcon_.reset();
    if (list_)
        list_->SetDataSource(nullptr);
    source_.reset();
    latest_.clear();
    uptime_.clear();
    rowTargets_.clear();
    rowKeys_.clear();
    scheduler_.reset();
    database_.reset();
    settings_.reset();
    themeManager_.reset();
}

bool MainWindow::isPaused() const
{
    // Not paused before the scheduler exists, so calls made during construction see a running
    // state.
    return scheduler_ && !scheduler_->isRunning();
}

// Field 0's plain text is kept in stateText_ even when there is no status bar, so
// updateStorageNote can redraw it when the note changes. For field 0 a header hint wins over
// everything, then the read-only form, then the storage note; other fields are shown as given.
void MainWindow::setStatus(int field, const wxString& given)
{
    if (field == 0)
        stateText_ = given;
    const wxString text = field == 0 ? withQuietNote(given) : given;
    if (GetStatusBar() == nullptr)
        return;
    // Whatever the scan is doing, a database that takes nothing stays in
    // sight; that it saves nothing then needs no second note.
    if (field == 0 && !headerHint_.empty())
        SetStatusText(headerHint_, 0);
    else if (field == 0 && databaseReadOnly_)
        SetStatusText(textformat::formatText("main.status_read_only", text), field);
    else if (field == 0 && !storageNote_.empty())
        SetStatusText(textformat::formatText("main.status_with_note", text, storageNote_), 0);
    else
        SetStatusText(text, field);
}

void MainWindow::updateStorageNote()
{
    // Without a scheduler the counts are the zero defaults: nothing waiting and nothing failing.
    const ScanScheduler::SaveCounts counts = scheduler_ ? scheduler_->saveCounts() : ScanScheduler::SaveCounts{};
    // Only a lock seen at the start is looked for again; later ones show as
    // results kept for saving.
    if (lockedAtStart_ && counts.waiting == 0)
        lockedAtStart_ = database_ && database_->lockedElsewhere();
    else if (counts.waiting > 0)
        lockedAtStart_ = false;
    // Priority is the waiting count, then a lock seen at the start, then failed saves; if none
    // apply the note stays empty.
    wxString note;
    if (counts.waiting > 0)
        note = textformat::formatText("main.status_db_waiting",
                                      static_cast<long long>(std::min<std::uint64_t>(counts.waiting, INT64_MAX)));
    else if (lockedAtStart_)
        note = tr("main.status_db_busy");
    else if (counts.failing)
        note = tr("main.status_not_saved");
    // Field 0 is redrawn only when the note changes, and it is redrawn from the stored state text.
    if (note != storageNote_) {
        storageNote_ = note;
        setStatus(0, stateText_);
    }
    // While a note shows, a one-second timer calls this method again so the note follows the
    // counts; once the note is empty the timer stops.
    if (!storageNote_.empty() && !storageTimer_.IsRunning())
        storageTimer_.Start(1000);
    else if (storageNote_.empty())
        storageTimer_.Stop();
}

void MainWindow::warnReadOnlyDatabase()
{
    // Any reason other than the two named below gets this general text.
    const char* key = "main.database_not_writable";
    // database_ is non-null here: this is reached only when databaseReadOnly_ was set, which needs
    // a database.
    switch (database_->readOnlyReason()) {
    case DatabaseManager::ReadOnlyReason::UpgradeFailed: key = "main.database_upgrade_failed"; break;
    case DatabaseManager::ReadOnlyReason::NewerSchema: key = "main.database_newer"; break;
    default: break;
    }
    // The stored path is UTF-8 and is converted as such for the message.
    wxMessageBoxEx(textformat::formatText(key, wxString::FromUTF8(database_->path())), tr("dialog.warning"),
                   wxOK | wxICON_WARNING | wxCENTRE, this);
}

void MainWindow::fitLastScanField()
{
    wxStatusBar* status = GetStatusBar();
    if (status == nullptr)
        return;
    // Wide enough for the text in the current language and the locale's time
    // format, so the time is never cut off.
    const wxString sample =
        textformat::formatText("main.status_last_scan", wxDateTime(23, wxDateTime::Dec, 2000, 23, 58, 58).Format("%X"));
    // The margin covers the field padding and the size grip in the last field.
    const int needed = status->GetTextExtent(sample).x + FromDIP(48);
    const int summaryWidth = summary_ != nullptr ? summary_->GetBestSize().x + FromDIP(12) : 0;
    // -1 gives field 0 all the width left; with no summary, field 2 gets zero width.
    const int widths[] = {-1, std::max(FromDIP(kLastScanFieldWidth), needed), summaryWidth};
    status->SetStatusWidths(3, widths);
    // The field widths just changed, so the summary is moved to its new field rect.
    placeSummary();
}

void MainWindow::placeSummary()
{
    wxStatusBar* status = GetStatusBar();
    wxRect field;
    // GetFieldRect fails when field 2 does not exist; the summary then stays where it is.
    if (summary_ == nullptr || status == nullptr || !status->GetFieldRect(2, field))
        return;
    // The size grip sits at the end of the last field: leave it free.
    const int height = summary_->GetBestSize().y;
    // Inset 2 DIPs on the left and 4 DIPs on the right, and centred vertically: a 22-pixel field
    // with a 16-pixel summary puts it 3 pixels down.
    summary_->SetSize(field.x + FromDIP(2), field.y + (field.height - height) / 2,
                      std::max(0, field.width - FromDIP(6)), height);
}

wxString MainWindow::lastScanTime() const
{
    // An empty string before the first scan; callers that show it check lastScan_ first.
    return lastScan_.IsValid() ? lastScan_.Format("%X") : wxString();
}

// --- construction steps ---

void MainWindow::buildMenuBar()
{
    // The whole bar is rebuilt on each relabel, so every label is looked up in the current
    // language; the accelerators are appended to the translated text.
    auto* file = new wxMenu;
    file->Append(cmd::SaveConfig, tr("menu.save_config"));
    file->Append(cmd::LoadConfig, tr("menu.load_config") + "\tCtrl+O");
    file->AppendSeparator();
    file->Append(cmd::ExportReport, tr("menu.export_report"));
    file->AppendSeparator();
    file->Append(cmd::Preferences, tr("menu.settings"));
    file->AppendSeparator();
    file->Append(cmd::Exit, tr("menu.exit"));

    auto* edit = new wxMenu;
    edit->Append(cmd::AddHost, tr("menu.add_host") + "\tCtrl+N");
    edit->Append(cmd::EditHost, tr("menu.edit_host"));
    edit->Append(cmd::DeleteHost, tr("menu.delete_host"));
    edit->AppendSeparator();
    edit->Append(cmd::ManageServices, tr("menu.manage_services"));
    edit->Append(cmd::QuietUntil, tr("menu.quiet_until"));
    edit->AppendSeparator();
    edit->Append(cmd::Find, tr("menu.find") + "\tCtrl+F");

    auto* themes = new wxMenu;
    const char* const themeKeys[] = {"theme.system", "theme.blue", "theme.green", "theme.lavender",
                                     "theme.amber"};
    // The loop reads themeKeys up to kThemeCount, so the array needs that many entries, one per
    // theme in the theme manager's order.
    for (int i = 0; i < ThemeManager::kThemeCount; ++i)
        themes->AppendRadioItem(cmd::ThemeFirst + i, tr(themeKeys[i]));
    // A radio group always has one item checked: with a stored value outside
    // the themes none should be, so the check is only set when it fits.
    const int theme = settings_->theme();
    // A stored theme index is trusted only inside 0..kThemeCount-1.
    if (theme >= 0 && theme < ThemeManager::kThemeCount)
        themes->Check(cmd::ThemeFirst + theme, true);

    auto* languages = new wxMenu;
    const Translations& texts = Translations::instance();
    const auto& loaded = texts.languages();
    // At most kMaxLanguageItems languages get items, so the ids end at LanguageFirst +
    // kMaxLanguageItems - 1.
    for (std::size_t i = 0; i < loaded.size() && i < cmd::kMaxLanguageItems; ++i) {
        const int id = cmd::LanguageFirst + static_cast<int>(i);
        languages->AppendRadioItem(id, Translations::fromUtf8Lossy(loaded[i].name));
        // The item whose code matches the current language is checked; if none match, the checks
        // are left as the radio group sets them.
        if (loaded[i].code == texts.currentLanguage())
            languages->Check(id, true);
    }

    auto* view = new wxMenu;
    view->AppendCheckItem(cmd::ProblemsOnly, tr("menu.problems_only"));
    // The menu item starts from the filter's state, as the toolbar tool does, so both show the
    // same.
    view->Check(cmd::ProblemsOnly, filter_.problemsOnly());
    view->AppendSeparator();
    view->Append(cmd::Logs, tr("menu.logs"));
    view->Append(cmd::ViewStatistics, tr("menu.view_statistics"));
    view->Append(cmd::Outages, tr("menu.outages"));
    view->AppendSubMenu(themes, tr("menu.theme"));
    view->AppendSubMenu(languages, tr("menu.language"));

    auto* help = new wxMenu;
    help->Append(cmd::HelpContents, tr("menu.help_contents"));
    help->AppendSeparator();
    help->Append(cmd::About, tr("menu.about"));

    auto* bar = new wxMenuBar;
    bar->Append(file, tr("menu.file"));
    bar->Append(edit, tr("menu.edit"));
    bar->Append(view, tr("menu.view"));
    bar->Append(help, tr("menu.help"));
    SetMenuBar(bar);
    // Run once the bar is in place, so the new items get the enabled state that fits the current
    // selection.
    updateSelectionCommands();
}

void MainWindow::buildToolBar()
{
    wxToolBar* bar = CreateToolBar(wxTB_FLAT | wxTB_HORIZONTAL | wxTB_TEXT, cmd::Toolbar, "toolbar");
    bar->SetToolBitmapSize(wxSize(kToolSize, kToolSize));
    const artwork::Picture first[] = {artwork::Picture::Add, artwork::Picture::Edit,
                                      artwork::Picture::Delete, artwork::Picture::Services};
    // Each of the four pictures is checked and logged by index; a failed one still becomes an
    // empty picture in toolPicture, so its tool keeps its label.
    wxImage pictures[4];
    for (int i = 0; i < 4; ++i) {
        pictures[i] = artwork::toolbarImage(first[i]);
        if (!pictures[i].IsOk())
            gLogger.log(LogLevel::Error, "Toolbar icon bitmap %d failed to load", i);
    }
    bar->AddTool(cmd::AddHost, tr("toolbar.add_host"), toolPicture(pictures[0]),
                 tr("toolbar.add_host_help"));
    bar->AddTool(cmd::EditHost, tr("toolbar.edit_host"), toolPicture(pictures[1]),
                 tr("toolbar.edit_host_help"));
    bar->AddTool(cmd::DeleteHost, tr("toolbar.delete_host"), toolPicture(pictures[2]),
                 tr("toolbar.delete_host_help"));
    bar->AddSeparator();
    bar->AddTool(cmd::ManageServices, tr("toolbar.ports_list"), toolPicture(pictures[3]),
                 tr("toolbar.ports_list_help"));
    bar->AddSeparator();
    // The tool starts with the stop picture; updateToolbarState swaps it for start while the
    // scheduler is not running.
    bar->AddTool(cmd::StartStop, tr("toolbar.stop"),
                 toolPicture(artwork::toolbarImage(artwork::Picture::Stop)),
                 tr("toolbar.stop_help"));
    bar->AddTool(cmd::ScanNow, tr("toolbar.restart"),
                 toolPicture(artwork::toolbarImage(artwork::Picture::ScanNow)),
                 tr("toolbar.restart_help"));
    bar->AddSeparator();
    // The desktop's own warning sign, the one its dialogs show.
    bar->AddCheckTool(cmd::ProblemsOnly, tr("toolbar.problems_only"),
                      toolPicture(wxArtProvider::GetBitmap(wxART_WARNING, wxART_OTHER, wxSize(64, 64))
                                      .ConvertToImage()),
                      wxNullBitmap, tr("toolbar.problems_only_help"));
    // The check tool mirrors the filter's state, as the menu item does.
    bar->ToggleTool(cmd::ProblemsOnly, filter_.problemsOnly());
    // Realize lays out the tools that were added; the toolbar does not show them correctly without
    // it.
    bar->Realize();
    updateSelectionCommands();
    // Layout lets the frame's content take the space left under the new toolbar.
    Layout();
}

void MainWindow::buildContent()
{
    // The frame holds one panel; under it, from top to bottom: the label and search row, the
    // paused banner, the list and the empty hint.
    content_ = new wxBeveledPanel(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxBEVEL_RAISED,
                                  wxBEVEL_SUNKEN);
    auto* column = new wxBoxSizer(wxVERTICAL);

    auto* labelRow = new wxBoxSizer(wxHORIZONTAL);
    sectionLabel_ = new wxStaticText(content_, wxID_ANY, tr("main.targets_section"));
    wxFont bold = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
    bold.SetNumericWeight(wxFONTWEIGHT_BOLD);
    sectionLabel_->SetFont(bold);
    labelRow->Add(sectionLabel_, 0, wxALIGN_CENTER_VERTICAL | wxLEFT, FromDIP(4));
    labelRow->AddStretchSpacer();
    matchCount_ = new wxStaticText(content_, wxID_ANY, wxString());
    labelRow->Add(matchCount_, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, FromDIP(8));
    search_ = new wxSearchCtrl(content_, cmd::SearchField, wxString(), wxDefaultPosition,
                               wxSize(FromDIP(260), -1), wxTE_PROCESS_ENTER);
    search_->ShowCancelButton(true);
    search_->SetDescriptiveText(tr("main.search_hint"));
    search_->SetToolTip(tr("main.search_tooltip"));
    labelRow->Add(search_, 0, wxALIGN_CENTER_VERTICAL);
    column->Add(labelRow, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, FromDIP(6));

    banner_ = new wxBeveledPanel(content_, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                                 wxBEVEL_NONE, wxBEVEL_RAISED);
    auto* bannerRow = new wxBoxSizer(wxHORIZONTAL);
    bannerText_ = new wxStaticText(banner_, wxID_ANY, wxString());
    wxFont bannerFont = bannerText_->GetFont();
    bannerFont.MakeBold();
    bannerText_->SetFont(bannerFont);
    bannerRow->Add(bannerText_, 1, wxALIGN_CENTER_VERTICAL | wxLEFT, FromDIP(10));
    resumeButton_ = new wxGradientButton(banner_, cmd::Resume, tr("main.paused_resume"),
                                         themeManager_->current(), wxDefaultPosition,
                                         FromDIP(wxSize(90, 26)));
    bannerRow->Add(resumeButton_, 0, wxALIGN_CENTER_VERTICAL | wxALL, FromDIP(5));
    banner_->SetSizer(bannerRow);
    column->Add(banner_, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, FromDIP(6));
    // Colours are set before the banner is hidden, so it is ready when updatePausedState shows it.
    applyBannerColours();
    banner_->Hide();

    list_ = new wxCellView(content_, cmd::TargetList);
    // The list keeps only this raw pointer; source_ must outlive the list's use of it, which the
    // destructor keeps.
    list_->SetDataSource(source_.get());
    list_->SetSelectionMode(wxCellView::kSelectRow);
    column->Add(list_, 1, wxEXPAND | wxALL, FromDIP(6));
    emptyHint_ = new wxStaticText(content_, wxID_ANY, wxString(), wxDefaultPosition, wxDefaultSize,
                                  wxALIGN_CENTRE_HORIZONTAL);
    // The hint takes the same share of space as the list and starts hidden.
    column->Add(emptyHint_, 1, wxEXPAND | wxALL, FromDIP(24));
    emptyHint_->Hide();

    content_->SetSizer(column);
    auto* frameSizer = new wxBoxSizer(wxVERTICAL);
    frameSizer->Add(content_, 1, wxEXPAND);
    SetSizer(frameSizer);
}

void MainWindow::bindEvents()
{
    Bind(wxEVT_MENU, &MainWindow::onCommand, this);
    // The banner's resume button runs the same toggle as the start and stop command.
    Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { startStop(); }, cmd::Resume);
    Bind(wxEVT_CLOSE_WINDOW, &MainWindow::onClose, this);
    Bind(wxEVT_ICONIZE, &MainWindow::onIconize, this);
    // Both timers send wxEVT_TIMER to this frame; their ids tell them apart.
    Bind(wxEVT_TIMER, [this](wxTimerEvent&) { updatePausedAge(); }, pausedTimer_.GetId());
    Bind(wxEVT_TIMER, [this](wxTimerEvent&) { updateStorageNote(); }, storageTimer_.GetId());
    Bind(EVT_SCAN_PASS_FINISHED, &MainWindow::onPassFinished, this);
    Bind(EVT_SCAN_PASS_STARTED, &MainWindow::onPassStarted, this);
    Bind(EVT_SCAN_RESULTS_READY, &MainWindow::onResultsReady, this);

    list_->Bind(wxEVT_CELLVIEW_ROW_ACTIVATED, [this](wxCommandEvent&) { editHost(); });
    list_->Bind(wxEVT_CELLVIEW_SORTED, [this](wxCommandEvent&) { onListSorted(); });
    list_->Bind(wxEVT_CONTEXT_MENU, &MainWindow::onContextMenu, this);
    list_->Bind(wxEVT_CHAR, &MainWindow::onListChar, this);
    search_->Bind(wxEVT_TEXT, [this](wxCommandEvent&) { setSearchText(search_->GetValue()); });
    // Clearing the field sends a text event of its own, so the search is reset through the handler
    // above.
    search_->Bind(wxEVT_SEARCH_CANCEL, [this](wxCommandEvent&) { search_->Clear(); });
    // Enter goes on to the first host found.
    search_->Bind(wxEVT_SEARCH, [this](wxCommandEvent&) {
        selectFirstTarget();
        list_->SetFocus();
    });
    // Escape with text clears it and is used up; Escape on an empty field goes on to others. Down
    // moves to the first host in the list.
    search_->Bind(wxEVT_CHAR_HOOK, [this](wxKeyEvent& event) {
        if (event.GetKeyCode() == WXK_ESCAPE && !search_->IsEmpty()) {
            search_->Clear();
            return;
        }
        if (event.GetKeyCode() == WXK_DOWN) {
            selectFirstTarget();
            list_->SetFocus();
            return;
        }
        event.Skip();
    });
    summary_->Bind(EVT_SUMMARY_PART_CLICKED, [this](wxCommandEvent& event) {
        // A negative part number means no state filter; any other is taken as a HostState value.
        setStateFilter(event.GetInt() < 0 ? std::nullopt
                                          : std::optional<HostState>(static_cast<HostState>(event.GetInt())));
    });
    list_->Bind(wxEVT_CELLVIEW_SELECTION_CHANGED,
                [this](wxCommandEvent&) { updateSelectionCommands(); });
    // With nothing selected the list picks its first row when it gains the
    // focus; with groups shown that is a header, which no command acts on.
    // This runs first (bound later) and starts on the first host instead.
    list_->Bind(wxEVT_SET_FOCUS, [this](wxFocusEvent& event) {
        // With nothing selected, the first host is chosen before the list's own focus handling
        // runs; Skip lets that handling go on.
        if (list_->GetSelectedRow() < 0)
            selectFirstTarget();
        event.Skip();
    });
}

// --- labels and state ---

void MainWindow::applyBannerColours()
{
    // Returns until buildContent has made the banner, whose text and button are set together with
    // it.
    if (banner_ == nullptr)
        return;
    const Theme& theme = themeManager_->current();
    banner_->SetBackgroundColour(theme.bannerColour());
    bannerText_->SetForegroundColour(theme.bannerTextColour());
    resumeButton_->SetTheme(theme);
    banner_->Refresh();
}

void MainWindow::relabel(bool languageChanged)
{
    // The old bar is fetched before the rebuild, because buildMenuBar sets a new one; it is
    // deleted only after it has been replaced.
    wxMenuBar* oldBar = GetMenuBar();
    buildMenuBar();
    delete oldBar;
    if (languageChanged) {
        // The tools keep the labels they were made with: a new language needs new tools.
        if (wxToolBar* oldTools = GetToolBar()) {
            // The toolbar is detached from the frame before it is destroyed, so the frame holds no
            // pointer to a dead toolbar.
            SetToolBar(nullptr);
            oldTools->Destroy();
        }
        buildToolBar();
    }

    fitLastScanField();
    sectionLabel_->SetLabel(tr("main.targets_section"));
    sectionLabel_->GetParent()->Layout();
    // The scanning text is restored only during a pass; otherwise updateToolbarState below sets
    // idle or stopped.
    if (scanning_)
        setStatus(0, tr("main.status_scanning"));
    if (lastScan_.IsValid())
        setStatus(1, textformat::formatText("main.status_last_scan", lastScanTime()));
    updateToolbarState();
    updatePausedState();
    // The tray's tooltip and menu speak the new language too.
    if (languageChanged)
        syncTrayIcon();
    // Runs after the status and toolbar work, as the last step of a relabel.
    resetList(!languageChanged);
}

void MainWindow::updateToolbarState()
{
    wxToolBar* bar = GetToolBar();
    // Without a scheduler the start and stop state is not known, so nothing is changed.
    if (bar == nullptr || !scheduler_)
        return;
    bar->SetToolShortHelp(cmd::AddHost, tr("toolbar.add_host_help"));
    bar->SetToolShortHelp(cmd::EditHost, tr("toolbar.edit_host_help"));
    bar->SetToolShortHelp(cmd::DeleteHost, tr("toolbar.delete_host_help"));
    bar->SetToolShortHelp(cmd::ManageServices, tr("toolbar.ports_list_help"));
    bar->SetToolShortHelp(cmd::ScanNow, tr("toolbar.restart_help"));
    if (scheduler_->isRunning()) {
        bar->SetToolNormalBitmap(cmd::StartStop,
                                 toolPicture(artwork::toolbarImage(artwork::Picture::Stop)));
        bar->SetToolShortHelp(cmd::StartStop, tr("toolbar.stop_help"));
        // During a pass the scanning text stays; idle is shown only between passes.
        if (!scanning_)
            setStatus(0, tr("main.status_idle"));
    } else {
        bar->SetToolNormalBitmap(cmd::StartStop,
                                 toolPicture(artwork::toolbarImage(artwork::Picture::Start)));
        bar->SetToolShortHelp(cmd::StartStop, tr("toolbar.start_help"));
        setStatus(0, tr("main.status_stopped"));
    }
    // Scan now works only while the scheduler runs.
    bar->EnableTool(cmd::ScanNow, scheduler_->isRunning());
    updateSelectionCommands();
    // Realize again so the changed bitmap and enabled states show.
    bar->Realize();
    bar->Refresh();
}

void MainWindow::updatePausedState()
{
    const bool paused = isPaused();
    if (banner_ != nullptr) {
        // The banner text is updated only while paused; when hidden its old text does not matter.
        if (paused) {
            bannerText_->SetLabel(
                lastScan_.IsValid()
                    ? textformat::formatText("main.paused_banner", lastScanTime())
                    : tr("main.paused_banner_no_data"));
            resumeButton_->SetLabel(tr("main.paused_resume"));
        }
        // The content is laid out again only when the banner appears or goes; otherwise the banner
        // alone is laid out for its new label.
        if (banner_->IsShown() != paused) {
            banner_->Show(paused);
            content_->Layout();
        } else if (paused) {
            banner_->Layout();
        }
    }
    SetTitle(paused ? textformat::formatText("main.title_paused", tr("app.window_title"))
                    : tr("app.window_title"));
    updateStatusIcon(false);
    // While paused, a one-second timer keeps the age in the status bar current; resuming stops it.
    if (paused) {
        updatePausedAge();
        if (!pausedTimer_.IsRunning())
            pausedTimer_.Start(1000);
    } else {
        pausedTimer_.Stop();
    }
    // The list is recoloured for the new state only when it has rows.
    if (source_->GetRowCount() > 0) {
        applyListColours();
        recolourResults();
        list_->Refresh();
    }
}

void MainWindow::updatePausedAge()
{
    if (!isPaused())
        return;
    if (!lastScan_.IsValid()) {
        setStatus(0, tr("main.status_paused_no_data"));
        return;
    }
    // The age in whole seconds, rounded down.
    const long long age = (wxDateTime::Now() - lastScan_).GetMilliseconds().GetValue() / 1000;
    // Up to 59 seconds the age shows in seconds; from 60 on, in whole minutes: 125 seconds shows
    // as 2 minutes.
    if (age > 59)
        setStatus(0, textformat::formatText("main.status_paused_age_min", lastScanTime(),
                                            static_cast<int>(age / 60)));
    else
        setStatus(0, textformat::formatText("main.status_paused_age_sec", lastScanTime(),
                                            static_cast<int>(age)));
}

// --- scheduler events ---

void MainWindow::onPassStarted(wxThreadEvent&)
{
    scanning_ = true;
    setStatus(0, tr("main.status_scanning"));
}

void MainWindow::onPassFinished(wxThreadEvent&)
{
    scanning_ = false;
    settleWaitingResults(true);
    // The last scan time is when the pass finished, not when it started.
    lastScan_ = wxDateTime::Now();
    refreshUptime(false);
    setStatus(0, tr("main.status_idle"));
    setStatus(1, textformat::formatText("main.status_last_scan", lastScanTime()));
}

void MainWindow::onResultsReady(wxThreadEvent&)
{
    if (scheduler_) {
        // takeResults hands over the results that have arrived; they are recorded for the metrics
        // before they reach the list.
        const std::vector<ScanResult> results = scheduler_->takeResults();
        if (metrics_)
            metrics_->record(results);
        applyResults(results);
    }
    // Runs after every batch, because saving the results can change the waiting and failing
    // counts.
    updateStorageNote();
}

void MainWindow::onClose(wxCloseEvent& event)
{
    // A close that cannot be vetoed is not asked about; otherwise anything but Yes keeps the
    // window open.
    if (event.CanVeto() &&
        wxMessageBoxEx(tr("main.confirm_exit"), tr("dialog.confirm"),
                       wxYES_NO | wxICON_QUESTION | wxCENTRE, nullptr) != wxYES) {
        event.Veto();
        return;
    }
    // Skip lets the default handling go on and close the window.
    event.Skip();
}

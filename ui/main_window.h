#pragma once
// The program's one main frame: menus, toolbar, status bar, the live target
// list with the paused banner, the scan scheduler it owns and runs, the
// outage alarms and the tray icon.
//
// One class in four files: main_window.cpp (frame, layout, labels, scheduler
// events, paused state), main_window_commands.cpp (every command),
// main_window_list.cpp (the target list) and main_window_alarm.cpp (alarms,
// window and tray icons, hiding to the tray).
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <wx/datetime.h>
#include <wx/frame.h>
#include <wx/timer.h>

#include "controls/colour_contrast.h"
#include "core/background_runner.h"
#include "core/natural_order.h"
#include "model/scan_result.h"
#include "ui/host_filter.h"
#include "model/target_dependencies.h"
#include "ui/outage_tracker.h"
#include "storage/report_builder.h"
#include "storage/report_writer.h"
#include "ui/status_badge.h"
#include "ui/target_grouping.h"

class ActionDispatcher;
class AlarmSound;
class DesktopNotifier;
class AppConfig;
class DatabaseManager;
class ScanScheduler;
class Sensor;
class TargetStore;
class ThemeManager;
class UptimeTally;
class WindowMetrics;
class wxBeveledPanel;
class wxCellView;
class wxCellViewDefaultDataSource;
class wxContextMenuEvent;
class wxGradientButton;
class wxSearchCtrl;
class StatusSummary;
class wxStaticText;
class wxThreadEvent;
class TrayIcon;
class TrayWatch;
struct Service;
struct Target;

class MainWindow : public wxFrame {
public:
    /// targets: the hosts and the catalogue the window shows and changes, and
    /// the scheduler probes (required). sensor: what the scheduler probes
    /// with; null for the platform's own (tests and benchmarks pass one that
    /// does not touch the network).
    MainWindow(const wxString& title, const wxPoint& position, const wxSize& size,
               std::shared_ptr<ThemeManager> themeManager, std::shared_ptr<AppConfig> settings,
               std::shared_ptr<DatabaseManager> database, std::shared_ptr<TargetStore> targets,
               std::shared_ptr<Sensor> sensor = nullptr);
    ~MainWindow() override;
    MainWindow(const MainWindow&) = delete;
    MainWindow& operator=(const MainWindow&) = delete;

    // --- frame, labels and state (main_window.cpp) ---

    /// Rebuilds menus and texts in the current language; after a language
    /// change the list keeps the results it holds instead of reloading them.
    void relabel(bool languageChanged);
    /// Tool pictures, help texts and the state text for running or paused.
    void updateToolbarState();
    /// Banner, title, icons, timer and list colours for running or paused.
    void updatePausedState();
    /// The paused status text with the age of the last scan.
    void updatePausedAge();
    void applyBannerColours();
    /// The scheduler exists and does not run.
    bool isPaused() const;

    // --- the target list (main_window_list.cpp) ---

    void resetList(bool reload);
    void buildList(bool reload);
    void applyListColours();
    /// c toned toward the button face while paused, else unchanged.
    wxColour pausedColour(const wxColour& c) const;
    void recolourResults();
    void applyResults(const std::vector<ScanResult>& batch);
    /// Starts an uptime query unless one ran less than a minute ago (or forced).
    void refreshUptime(bool force);
    /// Counts the uptime at once when a host of the batch has no figure yet.
    void refreshUptimeOfNewHosts(const std::vector<ScanResult>& batch);
    void writeUptimeCells();
    void applyListFonts();
    void onListSorted();
    /// Fills the rows again from the targets shown, with the sort and the
    /// filter in force, keeping the columns and the selection.
    void fillRows();
    /// Shows the stored rows the filter lets through, in the sort in force,
    /// without building any row again; repaints the stripes of the rows that
    /// moved to another stripe when paint is true.
    void arrangeRows(bool paint = true);

    // --- finding hosts (main_window_list.cpp) ---

    /// What the search field holds; the list follows at once.
    void setSearchText(const wxString& text);
    /// The "problems only" filter, as the toolbar toggle and the menu set it.
    void setProblemsOnly(bool on);
    /// Only the hosts of one state (a part of the summary), or every host.
    void setStateFilter(std::optional<HostState> state);
    const HostFilter& hostFilter() const { return filter_; }
    /// Selects the next host after the selected row whose name starts with
    /// prefix (without regard to case); again is false when the prefix grew
    /// by a letter, so the selected host itself may still match.
    bool jumpToHost(const wxString& prefix, bool again);

    // --- alarms, icons and tray (main_window_alarm.cpp) ---

    /// The cell colour for a result (possibly invalid: leave the cell alone);
    /// a new result also updates the outage bookkeeping and may alarm.
    wxColour evaluateResult(const std::string& host, const std::string& service,
                            const ScanResult& result, std::int64_t now, std::int64_t period,
                            int mode, bool isNew, AlertList& alerts, const AlarmRule& rule = {});
    /// One sound and at most one notification for the alerts of one batch.
    void raiseOutageAlarm(const AlertList& alerts);
    /// The text of the outage notification for the alerts of one batch:
    /// reminders say how long the outage lasts, and a parent's says how
    /// many hosts behind it cannot be reached.
    wxString outageMessage(const AlertList& alerts, std::int64_t now) const;
    /// One notification for the services of a batch whose certificates began
    /// to end soon (each once until its certificate is renewed).
    void raiseCertificateNotice(const std::vector<std::pair<ServiceKey, std::int32_t>>& expiring);
    /// A new result of a service the outage notification reported: one that
    /// answers again leaves it (the notification follows once the batch is in).
    void noteAnswer(const ServiceKey& key, const ScanResult& result);
    /// The live outage notification for the services it reported that are
    /// still down, or "recovered" once none is.
    void refreshOutageNotice();
    /// The notifications' "Show": the window up with the host's row selected.
    void showHost(const std::string& host);
    DesktopNotifier& notifier();
    // main_window_notices.cpp
    static constexpr const char* kOutageNotice = "outage";
    static constexpr const char* kCertificateNotice = "certificate";
    /// Runs the target's and the global actions when a new result starts an
    /// outage (alarmed: it raised the run's first alarm) or ends one.
    void runOutageActions(const Target& target, const ScanResult& result, bool alarmed);
    void updateStatusIcon(bool force);
    void syncTrayIcon();
    /// A tray came or went: the icon moves to the kind the desktop offers
    /// now, and a window hidden into a tray that left comes back.
    void onTrayChanged();
    /// The first showing: normal, or when minimized as minimising leaves the
    /// window (hidden with the tray icon as the way back, else minimised).
    void showAtStart(bool minimized);
    /// wanted, made smaller where it would not fit a screen area of this
    /// size with room for the window's frame.
    static wxSize sizeForScreen(const wxSize& wanted, const wxSize& area);
    /// The logo at size pixels with the badge of state; invalid without a logo.
    wxBitmap statusBitmap(int size, IconState state) const;

    // --- maintenance windows and quiet time (main_window_maintenance.cpp) ---

    /// Edits the windows all targets of a group share; each member keeps its own others.
    void editGroupMaintenance(const std::string& group);
    /// Opens a window that traces the path to host (main_window_trace.cpp).
    void traceRoute(const std::string& host);
    /// Asks for the end of the quiet time (or none) and stores it.
    void chooseQuietUntil();
    /// No alarm until this time (Unix seconds) is past.
    bool isQuiet(std::int64_t now) const;
    /// The result raises no alarm: marked as maintenance, or in the quiet time.
    bool isMuted(const ScanResult& result, std::int64_t now) const;
    /// The target is in maintenance now: its latest result says so, or one
    /// of its windows covers now.
    bool inMaintenanceNow(const Target& target, std::int64_t now) const;
    /// The host cell's text: the host name with its markers.
    wxString hostCellText(const Target& target, std::int64_t now) const;
    /// The state text with the end of the quiet time while it lasts.
    wxString withQuietNote(const wxString& text) const;

    // --- the configuration file (main_window_commands.cpp) ---

    /// After the user confirms: replaces all targets and the catalogue with the
    /// file's, or shows why not and changes nothing.
    void loadConfigurationFile(const wxString& path);
    /// Writes the catalogue and all targets to the file and says how it went.
    void saveConfigurationFile(const wxString& path);

    // --- reports to hand on (main_window_report.cpp) ---

    /// Asks for the range, hosts and format, then a file, and writes the
    /// report off the GUI thread; says how it went.
    void exportReport();
    /// Builds and writes the report to path off the GUI thread; done gets the message shown.
    void writeReport(const ReportRequest& request, ReportFormat format, const wxString& path);
    /// True while a report is being built or written.
    bool reportRunning() const { return reportRunning_; }
    /// The message of the last report written or refused, as shown.
    const wxString& lastReportMessage() const { return lastReportMessage_; }

    // --- read access for tests and benchmarks ---

    ScanScheduler* scheduler() const { return scheduler_.get(); }
    wxCellView* list() const { return list_; }
    wxCellViewDefaultDataSource& listSource() const { return *source_; }
    const std::vector<int>& rowTargets() const { return rowTargets_; }
    IconState iconState() const { return iconState_; }
    /// The tray icon while HideToTray is on and the desktop has a tray.
    TrayIcon* trayIcon() const { return trayIcon_.get(); }
    /// The desktop notifications, once one was shown.
    const DesktopNotifier* desktopNotifier() const { return notifier_.get(); }
    /// The text of the latest outage notification (also with notifications off).
    const wxString& lastOutageMessage() const { return lastOutageMessage_; }
    /// The clock outages are timed by (tests give their own); seconds since 1970.
    void setAlarmClock(std::function<std::int64_t()> clock) { alarmClock_ = std::move(clock); }
    std::int64_t alarmNow() const;
    /// Judges the failures that wait for their parents' results: those whose
    /// parents answered since, or all of them (at the end of a pass).
    void settleWaitingResults(bool all);
    /// Failures waiting for their parents' results of the pass.
    std::size_t waitingResults() const { return waiting_.size(); }
    wxBeveledPanel* banner() const { return banner_; }
    wxStaticText* bannerText() const { return bannerText_; }
    wxSearchCtrl* searchField() const { return search_; }
    /// "12 of 1,000 hosts" while a filter leaves some out, else empty.
    wxStaticText* matchCount() const { return matchCount_; }
    StatusSummary* summary() const { return summary_; }
    /// How to begin, shown instead of the list while there is no host.
    wxStaticText* emptyHint() const { return emptyHint_; }
    const std::unordered_map<ServiceKey, ScanResult, ServiceKeyHash>& latest() const
    {
        return latest_;
    }
    const std::map<std::string, double>& uptimes() const { return uptime_; }
    /// Alarms raised so far, and whether the last one had to beep.
    int alarmsRaised() const { return alarmsRaised_; }
    /// Certificate notices raised so far.
    int certificateNotices() const { return certificateNotices_; }
    bool lastAlarmBeeped() const { return lastAlarmBeeped_; }
    /// True while an uptime query runs off the GUI thread.
    bool uptimeLoading() const;
    /// The targets the list shows, as the store had them at the last rebuild;
    /// rowTargets() index into it.
    const std::vector<Target>& shownTargets() const { return *shown_; }
    /// The shown index of the selected row's target; -1 for none or a header.
    int selectedTarget() const;
    /// The selected target for a command; with no row selected the window
    /// says so (nothingSelectedKey) and gives nullptr, as for a group header.
    const Target* targetToActOn(const char* nothingSelectedKey);

private:
    // main_window.cpp
    void buildMenuBar();
    void buildToolBar();
    void buildContent();
    void bindEvents();
    /// Field 0 shows the scan state, followed by the storage note when there is one.
    void setStatus(int field, const wxString& text);
    /// Says in the status bar when results are not being saved: another
    /// program holds the database's lock, or the disk refuses them.
    void updateStorageNote();
    void fitLastScanField();
    wxString lastScanTime() const;
    /// Says at start why the database takes nothing and that nothing is saved.
    void warnReadOnlyDatabase();
    void onPassStarted(wxThreadEvent& event);
    void onPassFinished(wxThreadEvent& event);
    void onResultsReady(wxThreadEvent& event);
    void onClose(wxCloseEvent& event);

    // main_window_commands.cpp
    void onCommand(wxCommandEvent& event);
    void addHost();
    void editHost();
    void addCatalogueEntries(const std::vector<Service>& entries);
    void deleteHost();
    void toggleMonitoring();
    void viewStatistics();
    /// Opens the window of every host's outages, or raises the one open.
    void showOutages();
    void manageServices();
    void preferences();
    void showLogs();
    void about();
    void helpContents();
    void loadConfiguration();
    void saveConfiguration();
    void chooseTheme(int id);
    void chooseLanguage(int id);
    void startStop();
    void scanNow();
    /// Enables the commands that need a selected target exactly when one is.
    void updateSelectionCommands();

    // main_window_list.cpp
    /// Holds back the list's layout and repaint while many cells change; the
    /// outermost one ends with one layout and one repaint.
    class ListBatch {
    public:
        explicit ListBatch(MainWindow& window);
        ~ListBatch();
        ListBatch(const ListBatch&) = delete;
        ListBatch& operator=(const ListBatch&) = delete;

    private:
        MainWindow& window_;
    };
    void appendTargetRow(std::size_t index, const std::vector<std::string>& columns);
    void appendHeaderRow(const std::string& group);
    /// The target behind a row, or nullptr for a header row or no row.
    const Target* rowTarget(int row) const;
    /// The same for a stored row of the list, shown or not.
    const Target* storedTarget(unsigned stored) const;
    /// The stripe and result colours of one stored target row.
    void paintTargetRow(unsigned stored, std::int64_t now);
    /// The result colours of one stored target row.
    void recolourRow(unsigned stored, std::int64_t now);
    /// The uptime cell of one stored target row.
    void writeUptimeCell(unsigned stored);
    /// Selects the first row that shows a target, if any.
    void selectFirstTarget();
    /// Sets a stored cell's background and a text colour that reads on it.
    void paintCell(unsigned stored, unsigned col, const wxColour& background);
    /// The latest result of every service, from the database (empty without one).
    void reloadLatest();
    /// Days before a certificate ends from which the target's services are marked.
    std::int32_t tlsWarnDaysFor(const Target& target) const;
    /// The address the target was last probed at, else its stored one.
    wxString addressShown(const Target& target) const;
    /// Alarm mode and period that apply to one target's results.
    int alarmModeFor(const Target& target) const;
    /// Which failures alarm and when reminders come, for one target's results.
    AlarmRule alarmRuleFor(const Target& target) const;
    /// Parents as the alarms follow them, for the targets the list shows.
    const TargetDependencies& dependencies();
    /// Every service of the target that has a result fails (by its own rule).
    bool hostDown(const std::string& host);
    /// The farthest of the target's parents that are down in an unbroken
    /// line from its own parent up; empty when its parent is not down.
    std::string downParentOf(const Target& target);
    /// A failure of a target whose parent has no result of the same pass yet
    /// waits for it (up to the end of the pass): judged before, it would
    /// alarm for what the parent's outage explains.
    bool waitsForParent(const ScanResult& result, const Target& target);
    /// Takes the waiting failures whose parents' results of the pass are in
    /// (all of them when all is set).
    std::vector<ScanResult> takeSettledResults(bool all);
    std::int64_t periodFor(const Target& target) const;
    void onContextMenu(wxContextMenuEvent& event);
    /// The state of every shown target, from the latest results.
    void assessAll();
    /// Counts in the summary, "3 of 12 down" in the group headers, the match
    /// count and the hint of an empty list.
    void updateCounts();
    void onListChar(wxKeyEvent& event);
    /// Says why the commands of a host do nothing while a group header is selected.
    void updateHeaderHint(bool headerSelected);
    void placeSummary();
    void applyUptimes(std::int64_t generation, const std::vector<std::string>& hosts,
                      const std::vector<double>& values);

    // main_window_alarm.cpp
    IconState computeIconState() const;
    void onIconize(wxIconizeEvent& event);
    void restoreFromTray();

    std::shared_ptr<ThemeManager> themeManager_;
    std::shared_ptr<AppConfig> settings_;
    std::shared_ptr<DatabaseManager> database_;
    std::shared_ptr<TargetStore> targets_;
    wxWindowRef outagesWindow_;  ///< the one outages window, while it is open
    /// The list the rows show, taken from the store when the list is built:
    /// a change elsewhere cannot move a row's target under it.
    std::shared_ptr<const std::vector<Target>> shown_;
    wxStaticText* sectionLabel_ = nullptr;
    wxSearchCtrl* search_ = nullptr;
    wxStaticText* matchCount_ = nullptr;
    wxStaticText* emptyHint_ = nullptr;
    StatusSummary* summary_ = nullptr;
    HostFilter filter_;
    /// The state of each shown target, by its index in shown_.
    std::vector<HostHealth> health_;
    /// The letters typed into the list in a row, and when the last came.
    wxString typed_;
    long long typedAt_ = 0;
    wxString headerHint_;  ///< shown in the status bar while a group header is selected
    wxCellView* list_ = nullptr;
    std::unique_ptr<wxCellViewDefaultDataSource> source_;
    wxBeveledPanel* content_ = nullptr;
    std::unique_ptr<TrayIcon> trayIcon_;
    /// While the tray is wanted: notices a tray that comes or goes.
    std::unique_ptr<TrayWatch> trayWatch_;
    wxBeveledPanel* banner_ = nullptr;
    wxStaticText* bannerText_ = nullptr;
    wxGradientButton* resumeButton_ = nullptr;
    wxTimer pausedTimer_;
    wxTimer storageTimer_;  ///< runs while the storage note shows, to see when it is over
    wxString stateText_;
    wxString storageNote_;
    bool lockedAtStart_ = false;
    std::unique_ptr<ScanScheduler> scheduler_;
    wxDateTime lastScan_;
    bool scanning_ = false;
    IconState iconState_ = IconState::Unknown;
    std::int64_t lastUptimeRefresh_ = 0;
    /// Results came for a host without an uptime figure while a query ran.
    bool uptimeWanted_ = false;
    bool databaseReadOnly_ = false;  ///< the database is only read: the status bar says so
    std::map<std::string, double> uptime_;
    OutageTracker outages_;
    contrast::ReadableTextColours readableText_;
    bool uptimeColumnShown_ = false;
    /// The column of each service, made with the columns.
    std::unordered_map<std::string, unsigned> serviceColumns_;
    std::vector<int> rowTargets_;
    /// Every host and group header has a row stored in the list, shown or not:
    /// a filter or a sort only changes which rows show, in which order.
    /// The target index of each stored row, -1 for a group header.
    std::vector<int> storedTargets_;
    /// The stored row of each target, by its index in shown_.
    std::vector<unsigned> targetRows_;
    /// The stripe each stored target row is painted in (0 or 1; -1 for none yet).
    std::vector<signed char> storedStripes_;
    /// The groups in display order with their members sorted as sortedAs_
    /// says, and the stored header row of each (-1 without headers).
    std::vector<TargetGroup> groups_;
    std::vector<int> groupRows_;
    std::pair<int, int> sortedAs_{-2, -2};  ///< column and order groups_ is sorted by
    /// Natural-order keys of each target's host name and address, made once per rebuild.
    std::vector<NaturalOrder::Key> hostKeys_;
    std::vector<NaturalOrder::Key> addressKeys_;
    /// The address each target's row shows, as the filter matches it.
    std::vector<std::string> shownAddresses_;
    /// What each row of the list shows, by row id: a target's host name, or
    /// the group name of a header row. Rows are found again by id after the
    /// list sorted them, whatever their texts say.
    struct RowKey {
        bool header = false;
        std::string name;
    };
    std::map<wxString, RowKey> rowKeys_;
    int sortColumn_ = -1;
    int sortOrder_ = 0;
    // Looked up for every cell of every rebuild: hashed, as no order is needed.
    std::unordered_map<ServiceKey, ScanResult, ServiceKeyHash> latest_;
    std::unique_ptr<DesktopNotifier> notifier_;
    /// Services the outage notification reported that have not answered since.
    std::set<ServiceKey> notifiedDown_;
    bool outageNoticeDue_ = false;
    std::unique_ptr<AlarmSound> alarmSound_;
    // Uptime figures are counted on the runner's one thread; the tally keeps
    // what earlier counts found and is touched by that thread only.
    BackgroundRunner uptimeRunner_;
    BackgroundRunner reportRunner_;  ///< builds and writes reports, one after another
    bool reportRunning_ = false;
    wxString lastReportMessage_;
    std::shared_ptr<UptimeTally> uptimeTally_;
    std::int64_t uptimeGeneration_ = 0;
    std::int64_t appliedUptimeGeneration_ = 0;
    int alarmsRaised_ = 0;
    int certificateNotices_ = 0;
    /// Services announced as expiring whose certificates still end soon.
    std::set<ServiceKey> certificateWarned_;
    /// The list the dependencies were worked out for, and what they are.
    std::shared_ptr<const std::vector<Target>> dependenciesOf_;
    TargetDependencies dependencies_;
    std::unordered_map<std::string, const Target*> targetByHost_;
    /// Services shown as unreachable, and the parent that holds each down.
    std::map<ServiceKey, std::string> heldVia_;
    wxString lastOutageMessage_;
    std::function<std::int64_t()> alarmClock_;
    /// Failures waiting for their parent's result, with when they began to wait.
    std::map<ServiceKey, std::pair<ScanResult, std::int64_t>> waiting_;
    bool settling_ = false;
    bool lastAlarmBeeped_ = false;
    /// Outages whose start ran the actions, with when they began.
    std::map<ServiceKey, std::int64_t> actionsStarted_;
    std::unique_ptr<ActionDispatcher> actionDispatcher_;
    // The metrics endpoint while the preference is on (main_window_metrics.cpp).
    std::unique_ptr<WindowMetrics> metrics_;
    /// Starts, moves or stops it as the settings say; tell: say on screen
    /// when it cannot listen (after the preferences), else only in the log.
    void applyMetrics(bool tell);
};

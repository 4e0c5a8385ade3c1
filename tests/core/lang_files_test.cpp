// Checks the shipped language files: same keys everywhere, and printf-style
// texts that take the same arguments in every language, because the program
// formats them with one fixed argument list.
#include "core/translations.h"

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// TV_SOURCE_DIR has to be defined by the build, because this file does not define it. Every test
// reads the lang directory under it.
const fs::path kLangDir = fs::path(TV_SOURCE_DIR) / "lang";

// The file is read in binary mode into a single string, so line endings and bytes reach the parser
// unchanged.
std::string readAll(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The directory is not searched recursively, and only ".lng" files count. The order from
// directory_iterator is unspecified, so no test relies on it.
std::vector<fs::path> languageFiles()
{
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(kLangDir))
        if (e.path().extension() == ".lng")
            files.push_back(e.path());
    return files;
}

// The argument-relevant part of each conversion: "*" for a star width or
// precision, then length modifier and conversion letter ("s", "d", "lld", "f",
// "%"). Flags, widths and precisions may differ between languages. A "%"
// that does not start a valid conversion yields "?".
std::vector<std::string> conversions(const std::string& text)
{
    std::vector<std::string> out;
    // The loop collects one signature per '%' it accepts, in order, so argument order is compared
    // as well as the count.
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%')
            continue;
        std::string sig;
        std::size_t j = i + 1;
        // Flags are skipped without being recorded, so "%-10s" and "%s" both give "s".
        while (j < text.size() && std::string("-+ #0").find(text[j]) != std::string::npos)
            ++j;
        // A star width or precision consumes an argument, so it is recorded as "*"; digit widths
        // and precisions are skipped, because they take none.
        auto digitsOrStar = [&] {
            if (j < text.size() && text[j] == '*') {
                sig += '*';
                ++j;
            } else {
                while (j < text.size() && std::isdigit(static_cast<unsigned char>(text[j])))
                    ++j;
            }
        };
        digitsOrStar();
        // A precision is a '.' followed by digits or a star, and is handled like a width, so
        // "%.*f" gives "*f".
        if (j < text.size() && text[j] == '.') {
            ++j;
            digitsOrStar();
        }
        // The two-letter modifiers are tried before the one-letter ones. With "l" first, "%lld"
        // would take one "l", then find 'l' where a conversion letter should be and yield "?".
        for (const char* len : {"hh", "ll", "h", "l", "j", "z", "t", "L"}) {
            if (text.compare(j, std::char_traits<char>::length(len), len) == 0) {
                sig += len;
                j += std::char_traits<char>::length(len);
                break;
            }
        }
        // '%' is in the accepted set, so "%%" yields "%". Setting i to j skips the whole
        // conversion, so its second '%' is not scanned again.
        if (j < text.size() && std::string("diouxXeEfFgGaAcsp%").find(text[j]) != std::string::npos) {
            sig += text[j];
            i = j;
        } else {
            // On failure, any star or modifier collected is discarded, and i stays on the '%', so
            // scanning resumes at the next character. For example, "50%" reaches the end of the
            // text and gives "?".
            sig = "?";
        }
        out.push_back(sig);
    }
    return out;
}

// Joins signatures with single spaces and gives "(none)" for an empty list, which is how kFormats
// and the tests spell texts without conversions.
std::string joined(const std::vector<std::string>& v)
{
    std::string s;
    for (const auto& x : v)
        s += (s.empty() ? "" : " ") + x;
    return s.empty() ? "(none)" : s;
}

// The arguments the program passes with each text it formats.
const std::map<std::string, std::string> kFormats = {
    {"app.database_in_use", "s"},
    {"app.settings_too_large", "s s"},
    {"config.save_foreign_link", "s"},
    {"main.status_last_scan", "s"},
    {"main.status_paused_age_sec", "s d"},
    {"main.status_paused_age_min", "s d"},
    {"main.status_with_note", "s s"},
    {"main.status_db_waiting", "lld"},
    {"main.status_read_only", "s"},
    {"main.database_not_writable", "s"},
    {"main.database_upgrade_failed", "s"},
    {"main.database_newer", "s"},
    {"main.paused_banner", "s"},
    {"main.title_paused", "s"},
    {"main.confirm_delete_target", "s"},
    {"probe.available_with_latency", "s"},
    {"probe.slow_with_latency", "s"},
    {"stats.breakdown_slow", "lld lld lld lld lld"},
    {"target.hosts_refused_line", "d s s"},
    {"target.hosts_summary", "d d"},
    {"notification.outage_one", "s s"},
    {"notification.outage_many", "d"},
    {"notification.tls_one", "s s d"},
    {"notification.tls_many", "d"},
    {"main.tls_days_left", "d"},
    {"stats.tls_not_after", "s s"},
    {"target.resolve_failed", "s"},
    {"target.service_already_added", "s"},
    {"target.duplicate_host", "s"},
    {"config.loaded", "zu zu"},
    {"config.skipped_hosts", "s"},
    {"config.skipped_services", "s"},
    {"config.skipped_more", "zu"},
    {"edit_service.duplicate", "s d s"},
    {"edit_service.name_too_long", "d"},
    {"stats.title", "s"},
    {"stats.host_label", "s"},
    {"stats.ip_label", "s"},
    {"stats.desc_label", "s"},
    {"stats.current_status", "s"},
    {"stats.uptime", "f % lld"},
    {"stats.last_seen", "s"},
    {"stats.response_time", "s s s"},
    {"stats.breakdown", "lld lld lld lld"},
    {"stats.age_minutes", "lld"},
    {"stats.age_hours", "lld"},
    {"stats.age_days", "lld"},
    {"chart.hint_zoomed", "d d"},
    {"about.version", "s"},
    {"about.copyright", "d"},
    {"log.file_missing", "s"},
    {"log.file_link", "s"},
    {"log.file_foreign", "s"},
    {"log.file_unreadable", "s s"},
    {"preferences.start_at_login_failed", "s"},
    // The window's metrics endpoint.
    {"metrics.url", "s"},
    {"metrics.bad_address", "s"},
    {"metrics.cannot_listen", "s"},
    {"help.no_browser", "s"},
    {"edit_service.expects_status", "d"},
    {"main.match_count", "d d"},
    {"main.group_down", "d d"},
    {"main.group_hosts", "d"},
    {"summary.up", "d"},
    {"summary.down", "d"},
    {"summary.slow", "d"},
    {"summary.paused", "d"},
    {"summary.unchecked", "d"},
    // Alarms that know the network.
    {"main.unreachable_via", "s"},
    {"notification.reminder_one", "s s s"},
    {"notification.reminder_many", "d s"},
    {"notification.duration_minutes", "lld"},
    {"notification.duration_hours", "lld lld"},
    {"notification.holding_down", "d"},
    {"target.parent_loop", "s"},
    {"maintenance.count", "d"},
    {"maintenance.title", "s"},
    {"maintenance.summary_weekly", "s s d"},
    {"maintenance.summary_once", "s s"},
    {"main.status_quiet", "s"},
    // Outages
    {"outages.summary", "lld s"},
    {"outages.ongoing", "s"},
    {"outages.duration_s", "lld"},
    {"outages.duration_m", "lld"},
    {"outages.duration_hm", "lld lld"},
    {"outages.duration_dh", "lld lld"},
    {"outages.filter_group", "s"},
    {"outages.filter_host", "s"},
    // Reports to hand on.
    {"report.range", "s s"},
    {"report.legend_bars", "s s"},
    {"report.hosts_group", "s"},
    {"report.generated", "s"},
    {"report.detail_since", "s"},
    {"report.chart_label", "s"},
    {"report.saved", "s"},
    {"report.cannot_create", "s"},
    {"report.write_failed", "s"},
    {"report.foreign_link", "s"},
    // Trace route.
    {"trace.title", "s"},
};

// Every key the interface looks up, by prefix.
const std::multimap<std::string, std::vector<std::string>> kInterfaceKeys = {
    {"about", {"copyright", "description", "headline", "title", "version", "visit_website"}},
    {"add_target", {"title"}},
    {"app", {"already_running", "database_in_use", "settings_too_large", "window_title"}},
    {"chart", {"hint_drag", "hint_zoomed", "no_data", "date_format"}},
    {"config", {"confirm_replace", "json_files", "load_title", "loaded", "save_foreign_link", "save_title", "saved",
                "store_failed", "skipped_hosts", "skipped_services", "skipped_more"}},
    {"common", {"add", "cancel", "close", "delete", "description", "name", "no", "none",
                "not_available", "ok", "port", "protocol", "remove", "yes"}},
    {"dialog", {"confirm", "error", "information", "warning"}},
    {"edit_service", {"add_new", "cannot_delete_default", "duplicate", "icmp_ping", "invalid_port",
                      "list", "name_required", "name_too_long", "select_delete", "single_icmp", "title",
                      "col_slow", "slow_threshold", "slow_threshold_hint", "set_slow", "select_slow", "not_saved"}},
    {"edit_target", {"title"}},
    {"help", {"no_browser", "not_found"}},
    {"log", {"btn_clear", "btn_close", "file_foreign", "file_link", "file_missing", "file_unreadable",
             "title", "truncated"}},
    {"main", {"col_host_name", "col_ip_address", "col_uptime", "confirm_delete_target",
              "confirm_exit", "paused_banner", "paused_banner_no_data", "paused_resume",
              "select_target_delete", "select_target_edit", "status_idle", "status_last_scan",
              "status_paused_age_min", "status_paused_age_sec", "status_paused_no_data",
              "status_ready", "status_scanning", "status_stopped", "targets_section",
              "status_with_note", "status_db_busy", "status_db_waiting", "status_not_saved",
              "title_paused", "tls_days_left", "status_read_only", "database_not_writable",
              "database_upgrade_failed", "database_newer", "status_quiet"}},
    {"maintenance", {"label", "button", "none", "count", "title", "explanation", "weekly", "once", "start",
                     "length", "from", "to", "add", "remove", "day_mon", "day_tue", "day_wed", "day_thu",
                     "day_fri", "day_sat", "day_sun", "summary_weekly", "summary_once", "problem_days",
                     "problem_time", "problem_date", "problem_order", "marker"}},
    {"quiet", {"prompt", "title", "bad_time"}},
    {"menu", {"about", "add_host", "delete_host", "disable_monitoring", "edit", "edit_host",
              "enable_monitoring", "exit", "file", "help", "help_contents", "language",
              "load_config", "logs", "manage_services", "save_config", "settings", "theme",
              "view", "view_statistics", "group_maintenance", "quiet_until"}},
    {"notification", {"outage_many", "outage_one", "outage_title", "tls_many", "tls_one", "tls_title", "show",
                      "recovered", "recovered_title"}},
    {"preferences", {"alarm_after_retries", "alarm_every", "alarm_once", "alarm_sound", "general",
                     "hide_to_tray", "history_days", "history_days_hint", "large_text",
                     "os_notifications", "scan_period", "show_groups", "start_at_login",
                     "start_at_login_failed", "theme_colors_only", "title", "tls_warn_days",
                     "tls_warn_days_hint", "uptime_column", "uptime_none", "alarm_when_slow",
                     "hide_to_tray_no_tray"}},
    {"probe", {"available", "available_with_latency", "error", "refused", "timeout", "slow",
               "slow_with_latency"}},
    {"stats", {"age_days", "age_hours", "age_minutes", "age_now", "breakdown", "current_status",
               "desc_label", "host_info", "host_label", "ip_label", "last_seen", "never_seen",
               "no_data", "no_latency_data", "recent_checks", "response_time", "time_range",
               "time_range_1h", "time_range_24h", "time_range_7d", "time_range_all", "title",
               "tls_not_after", "uptime", "breakdown_slow"}},
    {"target", {"add_from_catalogue", "alarm_mode", "description_hint", "enabled", "group",
                "group_hint", "group_ungrouped", "hostname", "hostname_hint", "information",
                "ip_address", "monitoring", "monitoring_disabled", "need_hostname",
                "need_service", "resolve_failed", "scan_period_custom",
                "select_service_remove", "service_already_added", "service_name", "services",
                "use_global", "duplicate_host", "slow_threshold", "slow_threshold_hint", "mode_single",
                "mode_several", "hosts_hint", "hosts_refused", "need_hosts", "hosts_refused_line",
                "hosts_summary", "hosts_none_left", "hosts_add_failed", "hosts_bad_syntax", "hosts_too_long",
                "hosts_duplicate", "hosts_present", "hosts_unresolved", "hosts_too_many", "address_family", "family_any",
                "family_ipv4", "family_ipv6", "tls_warn_own", "hosts_not_saved", "add_not_saved",
                "edit_not_saved", "change_not_saved"}},
    {"theme", {"amber", "blue", "green", "lavender", "system"}},
    {"toolbar", {"add_host", "add_host_help", "delete_host", "delete_host_help", "edit_host",
                 "edit_host_help", "ports_list", "ports_list_help", "restart", "restart_help",
                 "start_help", "stop", "stop_help"}},
    {"tray", {"exit", "restore", "tooltip", "tooltip_paused"}},
    // Finding hosts: the search field, the filters, the summary and the empty list.
    {"menu", {"find", "problems_only"}},
    {"toolbar", {"problems_only", "problems_only_help"}},
    {"main", {"search_hint", "search_tooltip", "match_count", "no_match", "group_down", "group_hosts",
              "empty_hint", "header_selected_hint", "header_cannot_edit", "header_cannot_delete",
              "header_selected_command"}},
    {"summary", {"down", "paused", "slow", "tooltip", "unchecked", "up"}},
};

// Content checks and actions on outage start and end, whole keys.
const std::vector<std::string> kContentAndActionKeys = {
    "content_check.label", "content_check.hint", "content_check.none", "content_check.must_contain",
    "content_check.must_not_contain", "content_check.match_case", "edit_service.content_check",
    "edit_service.set_content", "edit_service.select_content", "target.checks_actions", "target_actions.title",
    "target_actions.content_check", "target_actions.content_note", "target_actions.no_http",
    "target_actions.actions", "target_actions.global_note", "global_actions.title", "global_actions.section",
    "global_actions.note", "preferences.global_actions", "actions.kind_command", "actions.kind_webhook",
    "actions.add_command", "actions.add_webhook", "actions.test", "actions.test_hint", "actions.arguments",
    "actions.arguments_hint", "actions.url", "actions.url_hint", "actions.on_start", "actions.on_end",
    "actions.timeout", "actions.test_running", "actions.test_ok", "actions.test_failed",
};

// Builds the full set of keys en.lng must hold: the prefixed word lists, then the grouped whole
// keys below. The std::set merges any key listed twice.
std::set<std::string> interfaceKeys()
{
    // "_language_name" is expected in every file along with the interface keys, so the set starts
    // with it.
    std::set<std::string> keys = {"_language_name"};
    // kInterfaceKeys is a multimap, so prefixes that appear twice ("menu", "toolbar", "main")
    // contribute both of their lists.
    for (const auto& [prefix, words] : kInterfaceKeys)
        for (const auto& w : words)
            keys.insert(prefix + "." + w);
    // Alarms that know the network: which failures alarm, parents, reminders.
    for (const char* key :
         {"main.unreachable_via", "notification.reminder_one", "notification.reminder_many",
          "notification.duration_minutes", "notification.duration_hours", "notification.holding_down",
          "preferences.alarm_on", "preferences.alarm_on_timeouts", "preferences.alarm_on_failures",
          "preferences.remind_minutes", "preferences.remind_minutes_hint", "target.alarms", "target.alarm_on",
          "target.parent", "target.parent_hint", "target.parent_none", "target.remind", "target.remind_never",
          "target.remind_every", "target.parent_loop"})
        keys.insert(key);
    // These entries are already whole keys, so they go in without a prefix.
    keys.insert(kContentAndActionKeys.begin(), kContentAndActionKeys.end());
    // Reports to hand on: the export dialog and the page's texts.
    for (const char* key :
         {"menu.export_report", "report.title", "report.range", "report.hosts_all", "report.hosts_group",
          "report.generated", "report.detail_since", "report.incomplete", "report.legend_bars", "report.legend_line",
          "report.chart_label", "report.no_results", "report.no_hosts", "report.no_services", "report.col_service",
          "report.col_uptime", "report.col_results", "report.col_outages", "report.col_downtime", "report.col_longest",
          "report.col_latency_avg", "report.col_latency_p95", "report.decimal_mark", "report.dialog_title",
          "report.range_label", "report.range_24h", "report.range_7d", "report.range_30d", "report.range_custom",
          "report.range_to", "report.hosts_label", "report.all_hosts", "report.one_group", "report.format_label",
          "report.format_csv", "report.format_html", "report.export", "report.bad_range", "report.no_groups",
          "report.save_title", "report.csv_files", "report.html_files", "report.working", "report.saved",
          "report.cannot_create", "report.write_failed", "report.foreign_link", "report.no_database"})
        keys.insert(key);
    // The window's metrics endpoint.
    for (const char* key : {"preferences.metrics", "metrics.title", "metrics.section", "metrics.enabled",
                            "metrics.listen", "metrics.listen_hint", "metrics.url", "metrics.not_loopback",
                            "metrics.bad_address", "metrics.cannot_listen"})
        keys.insert(key);
    // The host dialog's advanced part and refused lines; the catalogue of every kind.
    for (const char* key :
         {"edit_service.col_detail", "edit_service.expected_status", "edit_service.expected_status_hint",
          "edit_service.expects_status", "edit_service.payload", "edit_service.payload_hint",
          "edit_service.payload_none", "target.advanced", "target.advanced_hide", "target.advanced_show",
          "target.from_catalogue", "target.hosts_col_entry", "target.hosts_col_line", "target.hosts_col_reason",
          "target.other_port", "target.other_port_hint", "target.scan_period", "target.scan_period_own",
          "target.tls_warn", "target.tls_warn_days"})
        keys.insert(key);
    // Outages: the statistics window's block and the outages window.
    for (const char* key :
         {"menu.outages", "outages.title", "outages.block", "outages.none", "outages.summary", "outages.col_host",
          "outages.col_start", "outages.col_duration", "outages.col_service", "outages.col_worst",
          "outages.col_cause", "outages.col_count", "outages.col_downtime", "outages.col_longest", "outages.ongoing",
          "outages.duration_s", "outages.duration_m", "outages.duration_hm", "outages.duration_dh",
          "outages.range_30d", "outages.filter", "outages.filter_all", "outages.filter_ungrouped",
          "outages.filter_group", "outages.filter_host", "outages.per_host"})
        keys.insert(key);
    // Trace route: the menu item and its window.
    for (const char* key : {"menu.trace_route", "trace.title", "trace.running", "trace.copy", "trace.save_json",
                            "trace.save_failed"})
        keys.insert(key);
    return keys;
}

// Keeps only the keys of a parsed file, so key sets can be compared without the texts.
std::set<std::string> keysOf(const std::map<std::string, std::string>& entries)
{
    std::set<std::string> keys;
    for (const auto& [k, v] : entries)
        keys.insert(k);
    return keys;
}

// Tests the signature scanner itself. "%.1f" gives "f", "%%" gives "%", "%-10s" gives "s",
// "%5.2lf" gives "lf" and "%*d" gives "*d".
TEST(LangFiles, ConversionSignatures)
{
    EXPECT_EQ(joined(conversions("Uptime: %.1f%% of %d, %-10s %lld %5.2lf %*d")),
              "f % d s lld lf *d");
    // The space after '%' is taken as a flag, so "% s" reads as the conversion "s". Plain text
    // like this therefore needs "%%" for a literal percent sign.
    EXPECT_EQ(joined(conversions("100% sure")), "s");  // "% s" is a conversion too
    EXPECT_EQ(joined(conversions("50%")), "?");
    // 'q' is neither a length modifier nor a conversion letter, so the '%' yields "?".
    EXPECT_EQ(joined(conversions("%q")), "?");
    EXPECT_EQ(joined(conversions("none")), "(none)");
}

TEST(LangFiles, EnglishHoldsExactlyTheInterfaceKeys)
{
    // Both directions are checked: every key the interface uses must be present, and en.lng may
    // hold no other key.
    const auto en = Translations::parse(readAll(kLangDir / "en.lng"));
    const auto expected = interfaceKeys();
    for (const auto& k : expected)
        EXPECT_TRUE(en.count(k)) << "en.lng lacks " << k;
    for (const auto& [k, v] : en)
        EXPECT_TRUE(expected.count(k)) << "en.lng has a key nothing uses: " << k;
}

TEST(LangFiles, EveryLanguageHasEnglishKeysAndFormats)
{
    const auto en = Translations::parse(readAll(kLangDir / "en.lng"));
    // An empty English map would make the key comparison below pass trivially, so the test stops
    // here instead.
    ASSERT_FALSE(en.empty());
    const auto enKeys = keysOf(en);
    const auto files = languageFiles();
    // At least two files are required, so the loop compares English with at least one other
    // language.
    ASSERT_GE(files.size(), 2u);
    for (const auto& file : files) {
        SCOPED_TRACE(file.filename().string());
        const auto lang = Translations::parse(readAll(file));
        // The key sets must match exactly, so a language can neither miss an English key nor add
        // one.
        EXPECT_EQ(keysOf(lang), enKeys);
        for (const auto& [key, text] : lang) {
            EXPECT_FALSE(text.empty()) << key;
            // The lossy conversion substitutes U+FFFD for invalid bytes, so finding that character
            // is taken as invalid UTF-8. A text holding a literal U+FFFD would fail too.
            EXPECT_EQ(Translations::fromUtf8Lossy(text).Find(wxUniChar(0xFFFD)), wxNOT_FOUND)
                << key << " is not valid UTF-8";
            const auto format = kFormats.find(key);
            // A key missing from kFormats must contain no conversion, so a stray '%' in a plain
            // text fails here.
            const std::string want = format != kFormats.end() ? format->second : "(none)";
            EXPECT_EQ(joined(conversions(text)), want) << key << ": " << text;
            const auto enText = en.find(key);
            if (enText != en.end()) {
                // Comparing with the English text as well puts the two signatures for the key side
                // by side in a failure.
                EXPECT_EQ(joined(conversions(text)), joined(conversions(enText->second))) << key;
            }
        }
    }
}

// Each line is parsed on its own, because parsing the whole file keeps one entry per key in the
// map and would hide duplicates.
TEST(LangFiles, NoKeyAppearsTwiceInAFile)
{
    for (const auto& file : languageFiles()) {
        std::istringstream lines(readAll(file));
        std::map<std::string, int> seen;
        for (std::string line; std::getline(lines, line);) {
            const auto one = Translations::parse(line);
            for (const auto& [k, v] : one)
                EXPECT_EQ(++seen[k], 1) << file.filename().string() << ": " << k;
        }
    }
}

TEST(LangFiles, LoadAsEnglishAndGerman)
{
    // Translations is a shared instance, so the language chosen here stays in effect for later
    // tests unless it is reset.
    auto& t = Translations::instance();
    t.loadDirectory(kLangDir.string());
    std::map<std::string, std::string> names;
    for (const auto& l : t.languages())
        names[l.code] = l.name;
    EXPECT_EQ(names["en"], "English");
    EXPECT_EQ(names["de"], "Deutsch");
    // setLanguage reports success, and the checks below need German active.
    ASSERT_TRUE(t.setLanguage("de"));
    EXPECT_EQ(t.tr("menu.file"), wxString("&Datei"));
    // The German "stats.uptime" takes a double, a literal percent and a long long. The expected
    // "100.0" shows its one-digit precision rounding 99.95 up.
    EXPECT_EQ(wxString::Format(t.tr("stats.uptime"), 99.95, 2000LL),
              wxString::FromUTF8("Verfügbarkeit: 100.0% von 2000 Prüfungen"));
    // English is restored, so code that uses the shared instance after this test gets English
    // texts.
    t.setLanguage("en");
}

}  // namespace

/*
 * Parses the --from and --to times and builds a report from a database, writing it to out or to a
 * file. runReportCheck checks both times first, then takes a shared lock on the window's lock path
 * and stops if a window holds it. It then opens the database and refuses one whose schema is newer
 * or whose upgrade failed. It builds the report and closes the database before formatting. HTML
 * output loads English texts first. The status is 0, 1 when the report is incomplete, or 2 for any
 * input that cannot be used.
 */
#include "app/check/report_check.h"

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <memory>

#include "core/atomic_write.h"
#include "core/file_lock.h"
#include "core/program_files.h"
#include "core/translations.h"
#include "storage/database_manager.h"
#include "storage/report_builder.h"
#include "storage/report_writer.h"

std::optional<std::int64_t> parseReportTime(const std::string& text)
{
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, used = 0;
    std::string rest = text;
    // A trailing Z or z selects UTC and is removed before the date is scanned.
    const bool utc = !rest.empty() && (rest.back() == 'Z' || rest.back() == 'z');
    if (utc)
        rest.pop_back();
    // %n stores how many characters the date took, which tells where an optional time part begins.
    if (std::sscanf(rest.c_str(), "%4d-%2d-%2d%n", &year, &month, &day, &used) != 3)
        return std::nullopt;
    const std::size_t at = static_cast<std::size_t>(used);
    if (at < rest.size()) {
        if (rest[at] != 'T' && rest[at] != 't' && rest[at] != ' ')
            return std::nullopt;
        // HH:MM or HH:MM:SS, and nothing after it.
        const std::string time = rest.substr(at + 1);
        int length = 0;
        // The form with seconds is tried first and must use the whole rest. Otherwise HH:MM is
        // tried, with second reset because the failed scan may have set it: "10:30" yields only
        // two fields in the first scan and passes the second.
        const bool withSeconds = std::sscanf(time.c_str(), "%2d:%2d:%2d%n", &hour, &minute, &second, &length) == 3 &&
                                 static_cast<std::size_t>(length) == time.size();
        if (!withSeconds) {
            second = 0;
            length = 0;
            if (std::sscanf(time.c_str(), "%2d:%2d%n", &hour, &minute, &length) != 2 ||
                static_cast<std::size_t>(length) != time.size())
                return std::nullopt;
        }
    }
    // Only a coarse range check: day 31 passes for every month and is caught after normalisation
    // below. Second 60 is accepted.
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60 || year < 1970)
        return std::nullopt;
    std::tm fields{};
    fields.tm_year = year - 1900;
    fields.tm_mon = month - 1;
    fields.tm_mday = day;
    fields.tm_hour = hour;
    fields.tm_min = minute;
    fields.tm_sec = second;
    // -1 lets mktime decide whether daylight saving applies at that local time.
    fields.tm_isdst = -1;
    // Kept as asked, since mktime and timegm both normalise the fields in place.
    const std::tm asked = fields;
    const std::time_t t = utc ? timegm(&fields) : std::mktime(&fields);
    // 31 February comes back as 3 March: such a date does not exist.
    if (t == static_cast<std::time_t>(-1) || fields.tm_mday != asked.tm_mday || fields.tm_mon != asked.tm_mon)
        return std::nullopt;
    return static_cast<std::int64_t>(t);
}

int runReportCheck(const CheckOptions& options, std::ostream& out, std::ostream& err, std::int64_t now)
{
    const auto from = parseReportTime(options.reportFrom);
    const auto to = parseReportTime(options.reportTo);
    if (!from || !to) {
        err << "tellurivane-check: --from and --to take YYYY-MM-DD or YYYY-MM-DDTHH:MM[:SS] (local time, or UTC with Z), not '"
            << (!from ? options.reportFrom : options.reportTo) << "'\n";
        return 2;
    }
    if (*to <= *from) {
        err << "tellurivane-check: --to must come after --from\n";
        return 2;
    }
    // A report only reads; a window's database is still left to the window,
    // whose writes would hold the reads up (and the other way round).
    FileLock sharedUse(DatabaseManager::windowLockPath(options.dbPath), FileLock::Mode::Shared);
    // If the lock is held elsewhere, a running window has the database, and nothing is read.
    if (sharedUse.heldElsewhere()) {
        err << "tellurivane-check: the database " << options.dbPath
            << " is in use by a running Tellurivane window; close the window first, or export the report there\n";
        return 2;
    }
    std::error_code ignored;
    // A missing path or a directory is reported here, before any open is tried.
    if (!std::filesystem::is_regular_file(options.dbPath, ignored)) {
        err << "tellurivane-check: there is no database file " << options.dbPath << "\n";
        return 2;
    }
    DatabaseManager database;
    if (!database.open(options.dbPath)) {
        err << "tellurivane-check: cannot open the database " << options.dbPath << "\n";
        return 2;
    }
    // A file that cannot be written is read as it is; one from a later
    // version, or whose upgrade failed, may not hold what the report reads.
    database.initSchema();
    const auto readOnly = database.readOnlyReason();
    if (readOnly == DatabaseManager::ReadOnlyReason::NewerSchema ||
        readOnly == DatabaseManager::ReadOnlyReason::UpgradeFailed) {
        err << "tellurivane-check: the database " << options.dbPath
            << (readOnly == DatabaseManager::ReadOnlyReason::NewerSchema ? " comes from a later version of Tellurivane\n"
                                                                         : " could not be brought up to date\n");
        return 2;
    }

    ReportRequest request;
    request.from = *from;
    request.to = *to;
    request.now = now;
    // Without a group option, the request keeps its default group.
    if (options.reportGroupSet)
        request.group = options.reportGroup;
    // The database is closed as soon as the report is built: formatting and writing need only the
    // Report.
    const Report report = ReportBuilder::build(database, database.loadTargets(), request);
    database.close();

    // An unknown format name falls back to CSV.
    const ReportFormat format = reportwriter::formatNamed(options.format).value_or(ReportFormat::Csv);
    if (format == ReportFormat::Html) {
        // The page's texts: English from the program's language files.
        try {
            // A failure to load is ignored, and the language is still set and the page still
            // written.
            Translations::instance().loadDirectory(programfiles::path("lang"));
        } catch (const std::exception&) {
        }
        Translations::instance().setLanguage("en");
    }
    const std::string text = reportwriter::write(report, format);
    if (options.reportOutput.empty()) {
        out << text << std::flush;
    } else {
        // Any result other than Written and ForeignLink gets the generic message below.
        switch (writeFileAtomically(options.reportOutput, text)) {
        case AtomicWriteResult::Written: break;
        case AtomicWriteResult::ForeignLink:
            err << "tellurivane-check: " << options.reportOutput
                << " is a link another user could have made; nothing was written\n";
            return 2;
        default:
            err << "tellurivane-check: cannot write " << options.reportOutput << "\n";
            return 2;
        }
    }
    // An incomplete report has still been written out in full before status 1 is returned.
    if (!report.complete) {
        err << "tellurivane-check: some results could not be read; the report is incomplete\n";
        return 1;
    }
    return 0;
}

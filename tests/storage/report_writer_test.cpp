/*
 * Tests the report writer's CSV, HTML and JSON output and its duration and percentage text, mostly
 * on one report built from names with quotes, commas, line breaks, markup and leading formula
 * characters. The CSV is read back by Python's csv module through a shell pipe and must give the
 * same fields, with a formula character kept as text behind an apostrophe. The HTML must escape
 * every name and load or run nothing. The JSON keeps names as typed and latencies in milliseconds.
 * The HTML test sets the shared Translations language and sets it back to English at its end.
 */
#include "storage/report_writer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "core/translations.h"
#include "storage_test_support.h"

using namespace storage_test;

namespace {

// Names a user may type, or a configuration file may bring: quotes, commas,
// line breaks, markup and what a spreadsheet takes for a formula.
const std::vector<std::string> kHostileNames = {
    "plain.example",
    "quote\"d,comma",
    "two\nlines\r\nand CR",
    "<script>alert('x')</script>",
    "=HYPERLINK(\"http://x\",\"y\")",
    "-2+3",
    "@SUM(A1)",
    "Zürich \xE2\x98\x83 & Co",
    "",
};

// Makes one host per hostile name, nine in all. Each name is also put, rotated by 1, 2 and 3
// places, into the group, description and service name, so every name shows up in every text
// column. Only the host name replaces the empty name, so the empty string still reaches the other
// three columns (the service name for host 5).
Report hostileReport()
{
    Report report;
    report.from = 1'700'000'000;
    report.to = report.from + 86400;
    report.timelineTo = report.to;
    report.generatedAt = report.to;
    report.bucketSeconds = 3600;
    for (std::size_t i = 0; i < kHostileNames.size(); ++i) {
        ReportHost host;
        host.name = kHostileNames[i].empty() ? "empty-service-name.example" : kHostileNames[i];
        host.group = kHostileNames[(i + 1) % kHostileNames.size()];
        host.description = kHostileNames[(i + 2) % kHostileNames.size()];
        ReportService service;
        service.name = kHostileNames[(i + 3) % kHostileNames.size()];
        // Results and available move apart by one per host, so host 0 has 999 of 1000 and host 8
        // has 991 of 1008.
        service.results = 1000 + static_cast<std::int64_t>(i);
        service.available = 999 - static_cast<std::int64_t>(i);
        service.outages = static_cast<std::int64_t>(i);
        service.downtimeSeconds = 60 * static_cast<std::int64_t>(i);
        service.longestOutageSeconds = 30 * static_cast<std::int64_t>(i);
        // Hosts 0, 3 and 6 have no latency (-1), which the tests below read back as an empty CSV
        // field and a JSON null. Host 1 gets 1235 microseconds.
        service.latencyAvgUs = i % 3 == 0 ? -1 : 1234 + static_cast<std::int64_t>(i);
        service.latencyP95Us = i % 3 == 0 ? -1 : 98765;
        host.services.push_back(service);
        // 24 buckets of an hour fill the day; buckets 4, 9, 14 and 19 (b % 5 == 4) keep their
        // default value.
        host.timeline.resize(24);
        for (std::size_t b = 0; b < host.timeline.size(); ++b)
            if (b % 5 != 4)
                host.timeline[b] = ReportBucket{60, static_cast<std::int64_t>(60 - b % 7), 600000, 60};
        report.hosts.push_back(std::move(host));
    }
    return report;
}

std::string runPython(const std::string& script, const std::string& argument)
{
    // Script and argument are wrapped in single quotes for the shell, so neither may hold a single
    // quote. stderr joins stdout so that a Python error shows in the failure message.
    const std::string command = "python3 -c '" + script + "' '" + argument + "' 2>&1";
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
            out.append(buffer, n);
        pclose(pipe);
    }
    return out;
}

// Python's csv module reads the file back to the same fields, row by row.
TEST(ReportCsv, ParsesBackWithPythonsCsvModule)
{
    // Skips when python3, or its csv or json module, cannot be imported.
    if (std::system("python3 -c 'import csv, json' >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "python3 not installed";
    const Report report = hostileReport();
    TempDir dir;
    const std::string path = dir.file("report.csv");
    {
        std::ofstream out(path, std::ios::binary);
        out << reportwriter::csv(report);
    }
    // newline="" lets the csv module itself handle the CRLF record ends and the line breaks inside
    // quoted fields. strict=True makes it raise on bad quoting, and the traceback then fails the
    // JSON parse below with its text shown.
    const std::string parsed = runPython(
        "import csv, json, sys\n"
        "with open(sys.argv[1], newline=\"\", encoding=\"utf-8\") as f:\n"
        "    print(json.dumps(list(csv.reader(f, strict=True))))\n",
        path);
    nlohmann::json rows;
    ASSERT_NO_THROW(rows = nlohmann::json::parse(parsed)) << parsed;
    // One header record plus one record per host: a line break inside a name must not start a new
    // record.
    ASSERT_EQ(rows.size(), report.hosts.size() + 1);
    const std::vector<std::string> header = rows[0];
    EXPECT_EQ(header.front(), "host");
    EXPECT_EQ(header.size(), 13u);
    const auto asText = [](const std::string& name) {
        // A leading formula character is kept as text with an apostrophe.
        return !name.empty() && std::string("=+-@").find(name.front()) != std::string::npos ? "'" + name : name;
    };
    for (std::size_t i = 0; i < report.hosts.size(); ++i) {
        SCOPED_TRACE(i);
        // Columns 3 and 4 are not compared; columns 5 to 12 hold the figures.
        const std::vector<std::string> row = rows[i + 1];
        ASSERT_EQ(row.size(), header.size());
        const ReportHost& host = report.hosts[i];
        const ReportService& s = host.services[0];
        EXPECT_EQ(row[0], asText(host.name));
        EXPECT_EQ(row[1], asText(host.group));
        EXPECT_EQ(row[2], asText(s.name));
        EXPECT_EQ(std::stoll(row[5]), s.results);
        EXPECT_EQ(std::stoll(row[6]), s.available);
        EXPECT_NEAR(std::stod(row[7]), s.uptime(), 0.0001);
        EXPECT_EQ(std::stoll(row[8]), s.outages);
        EXPECT_EQ(std::stoll(row[9]), s.downtimeSeconds);
        EXPECT_EQ(std::stoll(row[10]), s.longestOutageSeconds);
        // The latency columns are milliseconds with a fraction. Multiplied by 1000 and rounded,
        // they give the microseconds again, and an empty field stands for -1.
        EXPECT_EQ(row[11].empty() ? -1 : std::llround(std::stod(row[11]) * 1000), s.latencyAvgUs);
        EXPECT_EQ(row[12].empty() ? -1 : std::llround(std::stod(row[12]) * 1000), s.latencyP95Us);
    }
}

TEST(ReportCsv, FieldsAndRecords)
{
    struct Case {
        const char* in;
        const char* out;
    };
    // A field is quoted only when it holds a comma, quote or line break, and a quote inside is
    // doubled. The formula apostrophe comes first, so "=1,1" becomes '=1,1 and is then quoted for
    // its comma.
    for (const Case& c : {Case{"plain", "plain"}, Case{"a,b", "\"a,b\""}, Case{"say \"hi\"", "\"say \"\"hi\"\"\""},
                          Case{"a\nb", "\"a\nb\""}, Case{"=1+1", "'=1+1"}, Case{"=1,1", "\"'=1,1\""},
                          Case{"", ""}}) {
        EXPECT_EQ(reportwriter::csvField(c.in), c.out) << c.in;
    }
    // Every record ends in CRLF, also the header's; a line break inside a field stays as it was.
    const std::string text = reportwriter::csv(hostileReport());
    std::size_t records = 0;
    // Counts every CRLF in the text, so the CRLF inside the name "two\nlines\r\nand CR" adds to
    // the count; hence the check is at least, not exactly, the number of records.
    for (std::size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at + 2))
        ++records;
    EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
    EXPECT_GE(records, hostileReport().hosts.size() + 1);
}

TEST(ReportHtml, EscapesEveryNameAndStaysSelfContained)
{
    Translations::instance().loadDirectory(std::string(TV_SOURCE_DIR) + "/lang");
    Translations::instance().setLanguage("en");
    const std::string page = reportwriter::html(hostileReport());
    // No markup from a name, nothing that runs or loads from elsewhere.
    EXPECT_EQ(page.find("<script"), std::string::npos);
    EXPECT_NE(page.find("&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt;"), std::string::npos);
    EXPECT_NE(page.find("quote&quot;d,comma"), std::string::npos);
    EXPECT_NE(page.find("Zürich \xE2\x98\x83 &amp; Co"), std::string::npos);
    // The last entry is "onload=", written as two joined literals.
    for (const char* foreign : {"src=", "href=", "url(", "@import", "<link", "<img", "<iframe", "<object", "on"
                                                                                                       "load="})
        EXPECT_EQ(page.find(foreign), std::string::npos) << foreign;
    EXPECT_NE(page.find("<svg class=\"chart\""), std::string::npos);
    EXPECT_NE(page.find("Content-Security-Policy"), std::string::npos);
    // An untranslated key would show as its own text, starting with "report.".
    EXPECT_EQ(page.find("report."), std::string::npos) << "a text key was not found";

    Translations::instance().setLanguage("de");
    const std::string german = reportwriter::html(hostileReport());
    EXPECT_NE(german.find("Verfügbarkeitsbericht"), std::string::npos);
    EXPECT_NE(german.find("1,23\xC2\xA0ms"), std::string::npos);  // the German decimal mark
    Translations::instance().setLanguage("en");
}

TEST(ReportJson, HoldsTheFiguresAndNamesAsTheyAre)
{
    const Report report = hostileReport();
    // parse throws on text that is not valid JSON, which fails the test.
    const nlohmann::json doc = nlohmann::json::parse(reportwriter::json(report));
    ASSERT_EQ(doc["hosts"].size(), report.hosts.size());
    // Host 3 carries the script name, kept as typed with no HTML escaping.
    EXPECT_EQ(doc["hosts"][3]["host"], "<script>alert('x')</script>");
    EXPECT_EQ(doc["fromUnix"], report.from);
    // Host 0's latency of -1 comes out as null, and host 1's 1235 microseconds as 1.235
    // milliseconds.
    EXPECT_TRUE(doc["hosts"][0]["services"][0]["latencyAvgMs"].is_null());
    EXPECT_DOUBLE_EQ(doc["hosts"][1]["services"][0]["latencyAvgMs"].get<double>(), 1.235);
}

TEST(ReportText, DurationsAndPercentages)
{
    // Hours, minutes and seconds take two digits each; from 86400 seconds on, whole days come
    // first, so 2 * 86400 + 5 reads "2 d 00:00:05".
    EXPECT_EQ(reportwriter::durationText(0), "00:00:00");
    EXPECT_EQ(reportwriter::durationText(3723), "01:02:03");
    EXPECT_EQ(reportwriter::durationText(2 * 86400 + 5), "2 d 00:00:05");
    EXPECT_EQ(reportwriter::percentText(99.9999, 2), "99.99");  // short of all never reads 100
    EXPECT_EQ(reportwriter::percentText(99.95, 2), "99.95");
    EXPECT_EQ(reportwriter::percentText(100.0, 2), "100.00");
    // A negative percentage, as for no data, gives empty text.
    EXPECT_EQ(reportwriter::percentText(-1.0, 2), "");
}

}  // namespace

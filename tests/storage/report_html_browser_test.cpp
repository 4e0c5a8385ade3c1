// The HTML report as a real browser draws it: Debian's chromium, headless,
// in a network namespace of its own so that it can reach nothing at all.
// Slow to start, so disabled in the default run; the ctest label "browser"
// runs it (see the README).
#include "storage/report_writer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "core/translations.h"
#include "storage/report_builder.h"
#include "storage_test_support.h"

using namespace storage_test;

namespace {

// Builds a one-week report of three hosts with two services each, whose names carry markup, quotes
// and commas, so the drawn page holds such names. Every figure grows with the host index h and the
// service index s, so host 0's first service has no outage at all.
Report sampleReport()
{
    Report report;
    report.from = 1'700'000'000;
    // 7 * 86400 = 604800 seconds, one week after the start.
    report.to = report.from + 7 * 86400;
    report.timelineTo = report.to;
    report.generatedAt = report.to;
    report.bucketSeconds = ReportBuilder::bucketSecondsFor(report.from, report.to);
    for (int h = 0; h < 3; ++h) {
        ReportHost host;
        // Only host 1 gets the script element as its name; hosts 0 and 2 read host-0.example and
        // host-2.example.
        host.name = h == 1 ? "<script>document.title='owned'</script>" : "host-" + std::to_string(h) + ".example";
        host.group = "core \"north\"";
        host.description = "rack 4, row \"B\"";
        for (int s = 0; s < 2; ++s) {
            ReportService service;
            service.name = s == 0 ? "Ping" : "HTTPS, \"main\"";
            // 10080 results, one per minute of the week (7 * 24 * 60). Available falls by 37 for
            // each step of h + s, so host 2's second service has 10080 - 111 = 9969.
            service.results = 10080;
            service.available = 10080 - 37 * (h + s);
            service.outages = h + s;
            service.downtimeSeconds = 1800 * (h + s);
            service.longestOutageSeconds = 1200 * (h + s);
            // Latencies are in microseconds: host 0 averages 2345 and host 2 averages 4345.
            service.latencyAvgUs = 2345 + 1000 * h;
            service.latencyP95Us = 8123 + 1000 * h;
            host.services.push_back(service);
        }
        host.timeline.resize(56);
        // Each of the 56 buckets gets 360 as its first and last value. The second value drops to
        // 300 in buckets 3, 14, 25, 36 and 47 (b % 11 == 3). The third is 360 times a figure from
        // 2000 up to 3164 (2000 + 97 * 12), repeating every 13 buckets.
        for (std::size_t b = 0; b < host.timeline.size(); ++b)
            host.timeline[b] = ReportBucket{360, static_cast<std::int64_t>(b % 11 == 3 ? 300 : 360),
                                            static_cast<std::int64_t>(360 * (2000 + 97 * (b % 13))), 360};
        report.hosts.push_back(std::move(host));
    }
    return report;
}

// The share of pixels of an RGB(A) PNG within a small distance of a colour,
// read by Python's standard library (no imaging module needed).
double colourShare(const std::string& png, int r, int g, int b)
{
    // The script walks the PNG chunks after the 8-byte signature, each chunk being 12 bytes of
    // length, type and CRC around its body. It takes width, height and colour type from IHDR,
    // joins and inflates the IDAT bodies, and undoes each row's filter (Sub, Up, Average, Paeth;
    // type 0 rows stay as read). Colour type 6 gives 4 bytes per pixel, any other type 3. A pixel
    // counts when each of its red, green and blue bytes is within 24 of the wanted value.
    const std::string script = R"PY(
import struct, sys, zlib
data = open(sys.argv[1], "rb").read()
pos, idat, w, h, ctype = 8, b"", 0, 0, 0
while pos < len(data):
    n, kind = struct.unpack(">I4s", data[pos:pos + 8])
    body = data[pos + 8:pos + 8 + n]
    if kind == b"IHDR":
        w, h, depth, ctype = struct.unpack(">IIBB", body[:10])
    elif kind == b"IDAT":
        idat += body
    pos += 12 + n
bpp = 4 if ctype == 6 else 3
raw, rows, prev = zlib.decompress(idat), [], bytearray(w * bpp)
stride = w * bpp + 1
for y in range(h):
    f, line = raw[y * stride], bytearray(raw[y * stride + 1:(y + 1) * stride])
    for i in range(len(line)):
        a = line[i - bpp] if i >= bpp else 0
        c = prev[i - bpp] if i >= bpp else 0
        up = prev[i]
        if f == 1: line[i] = (line[i] + a) & 255
        elif f == 2: line[i] = (line[i] + up) & 255
        elif f == 3: line[i] = (line[i] + (a + up) // 2) & 255
        elif f == 4:
            p = a + up - c
            pa, pb, pc = abs(p - a), abs(p - up), abs(p - c)
            line[i] = (line[i] + (a if pa <= pb and pa <= pc else up if pb <= pc else c)) & 255
    rows.append(line)
    prev = line
want = [int(v) for v in sys.argv[2:5]]
hits = sum(1 for line in rows for x in range(w)
           if all(abs(line[x * bpp + k] - want[k]) <= 24 for k in range(3)))
print(hits / float(w * h))
)PY";
    const std::string scriptPath = png + ".py";
    // The stream is a temporary, so the script is written and closed by the end of this statement,
    // before python3 starts.
    std::ofstream(scriptPath) << script;
    const std::string command = "python3 " + scriptPath + " " + png + " " + std::to_string(r) + " " +
                                std::to_string(g) + " " + std::to_string(b);
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, pipe))
            out += buffer;
        pclose(pipe);
    }
    // No output at all, as when popen or python3 fails, gives -1, which is below every threshold
    // the test checks.
    return out.empty() ? -1.0 : std::stod(out);
}

TEST(ReportBrowser, DISABLED_PageRendersInHeadlessChromium)
{
    // command -v exits non-zero when chromium is not on the PATH.
    if (std::system("command -v chromium >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "chromium not installed (scripts/install-deps.sh browser)";
    // unshare --net needs an effective user id of 0.
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root for a network namespace of its own";
    Translations::instance().loadDirectory(std::string(TV_SOURCE_DIR) + "/lang");
    // Screenshots go under the working directory rather than the temporary one, so they remain
    // after the run for a person to look at.
    const std::filesystem::path shots = std::filesystem::current_path() / "tests" / "screenshots";
    std::filesystem::create_directories(shots);
    for (const char* language : {"en", "de"}) {
        SCOPED_TRACE(language);
        Translations::instance().setLanguage(language);
        TempDir dir;
        const std::string page = dir.file("report.html");
        std::ofstream(page, std::ios::binary) << reportwriter::html(sampleReport());
        const std::string png = (shots / (std::string("report-html-") + language + ".png")).string();
        // Any old screenshot is removed first, so the exists check below can only pass on a file
        // this run wrote.
        std::filesystem::remove(png);
        // A profile of its own in the temporary directory; nothing of the
        // machine's user is read or written.
        const std::string command = "cd " + dir.path() + " && HOME=" + dir.path() +
                                    " unshare --net timeout 120 chromium --headless --no-sandbox --disable-gpu "
                                    "--hide-scrollbars --user-data-dir=" + dir.file("profile") +
                                    " --window-size=1000,1300 --screenshot=" + png + " file://" + page +
                                    " >" + dir.file("browser.log") + " 2>&1";
        ASSERT_EQ(std::system(command.c_str()), 0) << fileBytes(dir.file("browser.log"));
        ASSERT_TRUE(std::filesystem::exists(png));
        // The charts' bars and the latency line are drawn, and the page is mostly white.
        EXPECT_GT(colourShare(png, 0x2e, 0x7d, 0x32), 0.01) << png;
        EXPECT_GT(colourShare(png, 0x1a, 0x23, 0x7e), 0.0005) << png;
        EXPECT_GT(colourShare(png, 0xff, 0xff, 0xff), 0.4) << png;
    }
    // The language is shared by the whole test process, so it goes back to English for the tests
    // after this one.
    Translations::instance().setLanguage("en");
}

}  // namespace

/*
 * Tests classifyHttpResponse, which looks only at the status line. It turns the code into a
 * ProbeStatus, passes through the measured latency or gives -1, and writes details as "HTTP:" plus
 * the code. The table shows the class rules. An expected code is always available. Other codes
 * from 400 to 499 are refused, 500 and up are errors, and the rest are available. A response with
 * no line end, or no space after the version, gives Error, -1 and empty details. A code token that
 * does not parse as an int32 gives "HTTP:error". Also tested: HttpResponseBuffer, which keeps the
 * first kKeptBytes and counts them all, and the request text.
 */
#include "engine/http_response_classifier.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Case {
    const char* name;
    std::string response;
    // The code the check treats as available whatever its class.
    std::int32_t expected;
    ProbeStatus status;
    std::int64_t latency;  // 42 is what the check measured
    const char* details;
};

// Short names keep each table row on one line.
const ProbeStatus A = ProbeStatus::Available, R = ProbeStatus::Refused, E = ProbeStatus::Error;

// From the rows, parsing ends at the first LF. Text on later lines, such as the 404 in a header,
// is ignored, and a CR before the LF stays out of the code. Leading blanks such as a tab are
// skipped, a plus sign is accepted, and digits followed by letters read as the digits. Two spaces
// give an empty token, hence "HTTP:error". 2147483647 still parses and classifies as an error,
// while one more overflows and gives "HTTP:error". An empty first line has no space and yields
// nothing.
const std::vector<Case> kCases = {
    {"ok", "HTTP/1.1 200 OK\r\n\r\n", 200, A, 42, "HTTP:200"},
    {"moved", "HTTP/1.1 301 Moved\r\nLocation: /x\r\n\r\n", 200, A, 42, "HTTP:301"},
    {"not found", "HTTP/1.0 404 Not Found\r\n\r\n", 200, R, 42, "HTTP:404"},
    {"unavailable without reason", "HTTP/1.1 503\r\n\r\n", 200, E, 42, "HTTP:503"},
    {"continue", "HTTP/1.1 100 Continue\r\n\r\n", 200, A, 42, "HTTP:100"},
    {"499 edge", "HTTP/1.1 499 X\r\n", 200, R, 42, "HTTP:499"},
    {"500 edge", "HTTP/1.1 500 X\r\n", 200, E, 42, "HTTP:500"},
    {"bare line feeds", "HTTP/1.1 200 OK\nServer: x\n\n", 200, A, 42, "HTTP:200"},
    {"the first LF ends the line", "HTTP/1.1 200 OK\nX: y 404\r\n", 200, A, 42, "HTTP:200"},
    {"bare LF after a 404", "HTTP/1.1 404 Not Found\n\n", 200, R, 42, "HTTP:404"},
    {"CR kept out of the code", "HTTP/1.1 503\r\n", 200, E, 42, "HTTP:503"},
    {"no line end at all", "HTTP/1.1 200 OK", 200, E, -1, ""},
    {"empty", "", 200, E, -1, ""},
    {"empty status line", "\r\nHTTP/1.1 200 OK\r\n", 200, E, -1, ""},
    {"no space", "HTTP/1.1\r\n", 200, E, -1, ""},
    {"garbage", "garbage\r\n", 200, E, -1, ""},
    {"letters for a code", "HTTP/1.1 abc OK\r\n", 200, E, -1, "HTTP:error"},
    {"two spaces: empty token", "HTTP/1.1  200 OK\r\n", 200, E, -1, "HTTP:error"},
    {"trailing space only", "HTTP/1.1 \r\n", 200, E, -1, "HTTP:error"},
    {"digits then junk", "HTTP/1.1 200abc\r\n", 200, A, 42, "HTTP:200"},
    {"leading tab skipped", "HTTP/1.1 \t302 Found\r\n", 200, A, 42, "HTTP:302"},
    {"signed", "HTTP/1.1 +404 X\r\n", 200, R, 42, "HTTP:404"},
    {"negative", "HTTP/1.1 -5 X\r\n", 200, A, 42, "HTTP:-5"},
    {"int max", "HTTP/1.1 2147483647 X\r\n", 200, E, 42, "HTTP:2147483647"},
    {"out of range", "HTTP/1.1 2147483648 X\r\n", 200, E, -1, "HTTP:error"},
    {"far out of range", "HTTP/1.1 99999999999999999999 X\r\n", 200, E, -1, "HTTP:error"},
    // The expected status counts as available whatever its class...
    {"expected 401", "HTTP/1.1 401 Unauthorized\r\n\r\n", 401, A, 42, "HTTP:401"},
    {"expected 503", "HTTP/1.1 503 Busy\r\n\r\n", 503, A, 42, "HTTP:503"},
    // ...and every other code keeps its class rule.
    {"expected 401, got 403", "HTTP/1.1 403 Forbidden\r\n\r\n", 401, R, 42, "HTTP:403"},
    {"expected 301, got 200", "HTTP/1.1 200 OK\r\n\r\n", 301, A, 42, "HTTP:200"},
    {"expected 200, got 500", "HTTP/1.1 500 Oops\r\n\r\n", 200, E, 42, "HTTP:500"},
};

}  // namespace

TEST(HttpResponseClassifier, StatusLineRules)
{
    for (const auto& c : kCases) {
        // The measured latency of 42 comes back unchanged only when a code was parsed.
        const SensorResult r = classifyHttpResponse(c.response, c.expected, 42);
        EXPECT_EQ(r.status, c.status) << c.name;
        EXPECT_EQ(r.latency, c.latency) << c.name;
        EXPECT_EQ(r.details, c.details) << c.name;
    }
}

TEST(HttpResponseBuffer, KeepsOnlyTheFirstBytes)
{
    HttpResponseBuffer buffer;
    const std::string chunk(4096, 'x');
    for (int i = 0; i < 1000; ++i)
        buffer.append(chunk.data(), chunk.size());
    EXPECT_EQ(buffer.kept().size(), HttpResponseBuffer::kKeptBytes);
    EXPECT_EQ(buffer.total(), 4096u * 1000u);
}

// Reading stops once more bytes cannot change the outcome: a line feed ends
// the status line (after a CR or not), and a full kept part is all the
// classifier ever looks at.
TEST(HttpResponseBuffer, StatusPartIsCompleteAtTheFirstLineFeedOrWhenFull)
{
    struct Case {
        std::vector<std::string> chunks;
        bool complete;
    };
    // A lone CR is not enough. One byte short of full is incomplete, and one more byte fills the
    // buffer. In the last case the CR fills the kept part, so it is complete even though its LF
    // lies beyond what is kept.
    const std::vector<Case> cases = {
        {{}, false},
        {{"HTTP/1.1 200 OK"}, false},
        {{"HTTP/1.1 200 OK\r"}, false},
        {{"HTTP/1.1 200 OK\r", "\n"}, true},
        {{"HTTP/1.1 200 OK\nServer: bare\n\n"}, true},
        {{"HTTP/1.1 200 OK", "\n"}, true},
        {{std::string(HttpResponseBuffer::kKeptBytes - 1, 'x')}, false},
        {{std::string(HttpResponseBuffer::kKeptBytes - 1, 'x'), "y"}, true},
        {{std::string(HttpResponseBuffer::kKeptBytes - 1, 'x'), "\r\n"}, true},
    };
    for (const auto& c : cases) {
        HttpResponseBuffer buffer;
        for (const auto& chunk : c.chunks)
            buffer.append(chunk.data(), chunk.size());
        // Prints the chunk list of a failing case.
        EXPECT_EQ(buffer.statusPartComplete(), c.complete) << testing::PrintToString(c.chunks);
    }
}

TEST(HttpResponseClassifier, RequestCarriesTheHostAsGiven)
{
    // The host text goes into the Host header unchanged, and Connection: close asks the server to
    // end the connection after answering.
    EXPECT_EQ(httpRequestFor("example.test"), "GET / HTTP/1.1\r\nHost: example.test\r\nConnection: close\r\n\r\n");
}

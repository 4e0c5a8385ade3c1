/*
 * Tests HttpBodySearch, which is fed a raw HTTP response in pieces through append(), looks for the
 * check's text only in the body, and reports complete() and a verdict string: empty when the check
 * passes, "text not found" or "unwanted text found" otherwise. The body is found past the head,
 * whether lines end in CRLF or in a bare LF, and chunked framing is removed before searching.
 * expectVerdictAtEveryCut is the main tool: each response is split at every byte, so matches and
 * framing lines that straddle two reads get tested. Other tests cover the kSearchedBytes limit,
 * when a search counts as complete, and a head that never ends.
 */
#include "engine/http_body_search.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// By default the text must be present and case is ignored, so wants("x") passes on "X".
ContentCheck wants(std::string text, bool mustContain = true, bool caseSensitive = false)
{
    ContentCheck check;
    check.text = std::move(text);
    check.mustContain = mustContain;
    check.caseSensitive = caseSensitive;
    return check;
}

// Feeds the response cut at every position into two reads, and in one read:
// the verdict must not depend on where the reads split it.
void expectVerdictAtEveryCut(const ContentCheck& check, const std::string& response, const std::string& verdict)
{
    // The cut runs from 0 to size inclusive, so an empty first read and an empty second read are
    // both tried. A new search for each cut keeps one split's state out of the next.
    for (std::size_t cut = 0; cut <= response.size(); ++cut) {
        HttpBodySearch search(check);
        search.append(response.data(), cut);
        search.append(response.data() + cut, response.size() - cut);
        ASSERT_EQ(search.verdict(), verdict) << "cut at " << cut << " of: " << response;
    }
}

}  // namespace

TEST(HttpBodySearch, VerdictWhateverTheReadsSplit)
{
    const std::string plain = "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n\r\n<p>All systems GREEN</p>";
    // Chunk sizes are hex byte counts: "<p>All " is 7, "systems G" is 9 and "REEN</p>" is 8, then
    // a zero size ends the body. ";ext=1" is a chunk extension on a size line.
    const std::string chunked = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                                "7\r\n<p>All \r\n"
                                "9;ext=1\r\nsystems G\r\n"
                                "8\r\nREEN</p>\r\n0\r\n\r\n";
    const std::string bareLf = "HTTP/1.1 200 OK\nServer: x\n\nsystems green";
    // Case refers to one of the three responses above rather than holding its own copy, so those
    // strings must outlive cases.
    struct Case {
        const char* name;
        ContentCheck check;
        const std::string& response;
        const char* verdict;
    };
    const std::vector<Case> cases = {
        {"found, any case", wants("systems green"), plain, ""},
        {"case counts", wants("systems green", true, true), plain, "text not found"},
        {"exact case", wants("systems GREEN", true, true), plain, ""},
        {"missing", wants("maintenance"), plain, "text not found"},
        {"unwanted and there", wants("GREEN", false), plain, "unwanted text found"},
        {"unwanted and absent", wants("error", false), plain, ""},
        // The chunk size lines are not part of the body: the match spans chunks.
        {"match across chunks", wants("systems green"), chunked, ""},
        {"chunk size text is not body", wants("ext=1"), chunked, "text not found"},
        {"bare line feeds", wants("GREEN"), bareLf, ""},
        // Only the body counts, not the head.
        {"text only in the head", wants("text/html"), plain, "text not found"},
    };
    for (const Case& c : cases) {
        // Labels failures raised inside the helper with the case's name.
        SCOPED_TRACE(c.name);
        expectVerdictAtEveryCut(c.check, c.response, c.verdict);
    }
}

TEST(HttpBodySearch, SearchesOnlyTheFirst64KiBOfTheBody)
{
    const std::string head = "HTTP/1.1 200 OK\r\n\r\n";
    // The filler is 4 short of the limit, so "DONE" ends exactly on the last searched byte.
    // "xDONE" pushes its last byte one past the limit.
    const std::string filler(ContentCheck::kSearchedBytes - 4, 'x');
    {
        // Ends right at the limit: still found, and complete at once.
        HttpBodySearch search(wants("DONE"));
        const std::string response = head + filler + "DONE";
        // The head has no Content-Length, so only the found text or the reached limit can make the
        // search complete here.
        search.append(response.data(), response.size());
        EXPECT_TRUE(search.complete());
        EXPECT_EQ(search.verdict(), "");
    }
    {
        HttpBodySearch search(wants("DONE"));
        const std::string response = head + filler + "xDONE";
        search.append(response.data(), response.size());
        EXPECT_TRUE(search.complete());
        EXPECT_EQ(search.verdict(), "text not found");
        // Searching stops at the limit even though one more body byte arrived.
        EXPECT_EQ(search.searched(), ContentCheck::kSearchedBytes);
    }
}

TEST(HttpBodySearch, CompleteWhenTheBodyEndsOrTheTextIsFound)
{
    struct Case {
        const char* name;
        std::string response;
        bool complete;
    };
    const std::vector<Case> cases = {
        {"length reached", "HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nabc", true},
        {"length not reached", "HTTP/1.1 200 OK\r\nContent-Length: 30\r\n\r\nabc", false},
        {"last chunk", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n", true},
        {"no length: until the peer closes", "HTTP/1.1 200 OK\r\n\r\nabc", false},
        {"found early", "HTTP/1.1 200 OK\r\n\r\nabc NEEDLE and more to come", true},
        {"no body for 204", "HTTP/1.1 204 No Content\r\n\r\n", true},
        {"interim answer first", "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 6\r\n\r\nNEEDLE",
         true},
    };
    for (const Case& c : cases) {
        // A search that ignores case, so the "NEEDLE" bodies count as found.
        HttpBodySearch search(wants("needle"));
        search.append(c.response.data(), c.response.size());
        EXPECT_EQ(search.complete(), c.complete) << c.name;
    }
}

TEST(HttpBodySearch, EndlessHeadIsBounded)
{
    // Each filler line is 1012 bytes (10 + 1000 + 2), so 100 lines come to about 101 KB of head.
    // The search must give up as complete before that point and report the text as missing.
    HttpBodySearch search(wants("x"));
    const std::string line = "X-Filler: " + std::string(1000, 'y') + "\r\n";
    search.append("HTTP/1.1 200 OK\r\n", 17);
    for (int i = 0; i < 100 && !search.complete(); ++i)
        search.append(line.data(), line.size());
    EXPECT_TRUE(search.complete());
    EXPECT_EQ(search.verdict(), "text not found");
}

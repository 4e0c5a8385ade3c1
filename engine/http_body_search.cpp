/*
 * Feeds response bytes through a small state machine. append() gathers the line-oriented parts
 * (the head, a chunk size line, a chunk end) in head_ and passes body bytes to takeBody(), which
 * keeps a capped, possibly lowered copy and searches only around the new bytes. takeHead() reads
 * the status code and the framing headers, skips interim 1xx heads, and then re-enters append()
 * with whatever followed the head. Once stage_ is Done, append() ignores further bytes, and
 * verdict() reads found_.
 */
#include "engine/http_body_search.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstring>
#include <string_view>
#include <utility>

namespace {

char lowerAscii(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string lowered(std::string_view text)
{
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), lowerAscii);
    return out;
}

std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
        text.remove_suffix(1);
    return text;
}

// The head's end: after the first empty line (CRLF CRLF, or bare LFs).
std::size_t headEnd(const std::string& head)
{
    // An empty line is an LF followed by another LF, or by CR LF. For "a\r\n\r\n", the LF at 2 is
    // followed by a CR at 3 and an LF at 4, so the result is 5, the first body byte.
    for (std::size_t at = head.find('\n'); at != std::string::npos; at = head.find('\n', at + 1)) {
        std::size_t next = at + 1;
        if (next < head.size() && head[next] == '\r')
            ++next;
        if (next < head.size() && head[next] == '\n')
            return next + 1;
    }
    return std::string::npos;
}

bool parseUnsigned(std::string_view digits, int base, std::uint64_t& value)
{
    if (digits.empty())
        return false;
    value = 0;
    for (const char c : digits) {
        int d = -1;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (base == 16 && lowerAscii(c) >= 'a' && lowerAscii(c) <= 'f')
            d = lowerAscii(c) - 'a' + 10;
        // Rejects any non-digit, and any value that would pass UINT64_MAX. The check runs before
        // the multiply, so nothing wraps. A base-10 call accepts only 0-9.
        if (d < 0 || value > (UINT64_MAX - static_cast<std::uint64_t>(d)) / static_cast<std::uint64_t>(base))
            return false;
        value = value * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(d);
    }
    return true;
}

}  // namespace

HttpBodySearch::HttpBodySearch(ContentCheck check)
    : check_(std::move(check)), needle_(check_.caseSensitive ? check_.text : lowered(check_.text))
{
    // With no text to look for, nothing is read; verdict() returns a pass for an empty text.
    if (needle_.empty())
        stage_ = Stage::Done;
}

void HttpBodySearch::append(const char* data, std::size_t size)
{
    while (size > 0 && stage_ != Stage::Done) {
        if (stage_ == Stage::Head || stage_ == Stage::ChunkSize || stage_ == Stage::ChunkEnd) {
            // Line-oriented parts: gathered in head_ up to the line (or head) end.
            const char* lf = static_cast<const char*>(std::memchr(data, '\n', size));
            // Takes up to and including the first LF, or everything when there is none.
            const std::size_t take = lf != nullptr ? static_cast<std::size_t>(lf - data) + 1 : size;
            // The cap counts the whole head and any single chunk line. Hitting it ends the search
            // with found_ as it stood.
            if (head_.size() + take > kHeadBytes) {
                stage_ = Stage::Done;  // a head without end: nothing to search
                return;
            }
            head_.append(data, take);
            data += take;
            size -= take;
            // The line is unfinished; size is now 0, so the loop ends and waits for more bytes.
            if (lf == nullptr)
                continue;
            if (stage_ == Stage::Head) {
                if (headEnd(head_) != std::string::npos)
                    takeHead();
                continue;
            }
            if (stage_ == Stage::ChunkEnd) {
                // The line after a chunk's data is dropped unread, whatever it holds, and a size
                // line is expected next.
                head_.clear();
                stage_ = Stage::ChunkSize;
                continue;
            }
            // A chunk size line: hex digits, perhaps extensions after ';'.
            std::string_view line = trimmed(std::string_view(head_).substr(0, head_.size() - 1));
            line = trimmed(line.substr(0, line.find(';')));
            std::uint64_t chunk = 0;
            const bool ok = parseUnsigned(line, 16, chunk);
            head_.clear();
            // A zero-size chunk is the last one; trailers are not read. A malformed size also ends
            // the search.
            if (!ok || chunk == 0) {
                stage_ = Stage::Done;
                return;
            }
            left_ = chunk;
            stage_ = Stage::ChunkData;
            continue;
        }
        // Body bytes: all of them, or those of the current chunk.
        std::size_t take = size;
        // Without a length, a plain body takes everything. Otherwise the take stops at the
        // boundary: with left_ 10 and size 25, 10 bytes are taken and the other 15 go round the
        // loop again.
        if (stage_ == Stage::ChunkData || lengthKnown_)
            take = static_cast<std::size_t>(std::min<std::uint64_t>(left_, size));
        takeBody(data, take);
        data += take;
        size -= take;
        // takeBody() ends the search on a match or a full buffer; left_ no longer matters then.
        if (stage_ == Stage::Done)
            return;
        if (stage_ == Stage::ChunkData || lengthKnown_) {
            left_ -= take;
            if (left_ == 0)
                stage_ = stage_ == Stage::ChunkData ? Stage::ChunkEnd : Stage::Done;
        }
    }
}

void HttpBodySearch::takeHead()
{
    // head_ is cleared after the move because the moved-from state is unspecified, and head_ is
    // reused for chunk lines.
    const std::string head = std::move(head_);
    head_.clear();
    const std::string_view text(head);
    // Status code: the token after the first space of the first line.
    const std::size_t firstLf = text.find('\n');
    const std::string_view statusLine = text.substr(0, firstLf);
    const std::size_t space = statusLine.find(' ');
    std::uint64_t code = 0;
    if (space != std::string_view::npos)
        parseUnsigned(trimmed(statusLine.substr(space + 1, 3)), 10, code);
    const std::size_t bodyStart = headEnd(head);
    const std::string_view rest = text.substr(bodyStart);
    // A 1xx head is dropped, and the next head is parsed from the bytes after it.
    if (code >= 100 && code < 200) {
        // An interim answer: the real one follows.
        stage_ = Stage::Head;
        append(rest.data(), rest.size());
        return;
    }
    bool chunked = false;
    lengthKnown_ = false;
    std::size_t at = firstLf + 1;
    // Each line before bodyStart ends in an LF, so end is found. A later Transfer-Encoding or
    // Content-Length overrides an earlier one.
    while (at < bodyStart) {
        const std::size_t end = text.find('\n', at);
        const std::string_view line = text.substr(at, end - at);
        at = end + 1;
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos)
            continue;
        const std::string name = lowered(trimmed(line.substr(0, colon)));
        const std::string value = lowered(trimmed(line.substr(colon + 1)));
        if (name == "transfer-encoding")
            chunked = value.size() >= 7 && value.compare(value.size() - 7, 7, "chunked") == 0;
        else if (name == "content-length")
            lengthKnown_ = parseUnsigned(value, 10, left_);
    }
    // These answers carry no body, so the search ends unmatched.
    if (code == 204 || code == 304) {
        stage_ = Stage::Done;
        return;
    }
    // Chunked coding wins over any Content-Length.
    if (chunked) {
        lengthKnown_ = false;
        stage_ = Stage::ChunkSize;
    } else {
        // Content-Length 0 finishes at once; with no length, the body runs until the bytes stop.
        stage_ = lengthKnown_ && left_ == 0 ? Stage::Done : Stage::Body;
    }
    append(rest.data(), rest.size());
}

void HttpBodySearch::takeBody(const char* data, std::size_t size)
{
    const std::size_t before = body_.size();
    // Cannot underflow, since the stage turns Done once body_ reaches the cap.
    const std::size_t room = ContentCheck::kSearchedBytes - before;
    const std::size_t take = std::min(room, size);
    if (check_.caseSensitive)
        body_.append(data, take);
    else
        body_.append(lowered(std::string_view(data, take)));
    // A match may begin in bytes that came earlier.
    search(before >= needle_.size() ? before - (needle_.size() - 1) : 0);
    if (found_ || body_.size() >= ContentCheck::kSearchedBytes)
        stage_ = Stage::Done;
}

void HttpBodySearch::search(std::size_t from)
{
    // A match, once found, stays.
    if (!found_)
        found_ = body_.find(needle_, from) != std::string::npos;
}

std::string HttpBodySearch::verdict() const
{
    if (check_.text.empty())
        return {};
    // Otherwise the text is unwanted, so its absence passes.
    if (check_.mustContain)
        return found_ ? std::string() : std::string("text not found");
    return found_ ? std::string("unwanted text found") : std::string();
}

#pragma once
// Looks for a content check's text in an HTTP response as it arrives: skips
// the head, undoes chunked transfer coding, and searches the first
// ContentCheck::kSearchedBytes of the body. Memory stays within that cap
// plus the head's, whatever the peer sends.
#include <cstddef>
#include <cstdint>
#include <string>

#include "model/content_check.h"

class HttpBodySearch {
public:
    /// Largest response head kept while looking for its end.
    static constexpr std::size_t kHeadBytes = 64 * 1024;

    explicit HttpBodySearch(ContentCheck check);

    /// Takes the next bytes of the response as they came off the wire.
    void append(const char* data, std::size_t size);
    /// True once more bytes cannot change the verdict: the text was found,
    /// the body ended, or the searched part is full.
    bool complete() const { return stage_ == Stage::Done; }
    /// Empty when the check passes, else what went wrong ("text not found",
    /// "unwanted text found"). Whatever arrived counts when reading stopped early.
    std::string verdict() const;
    /// Body bytes searched so far.
    std::size_t searched() const { return body_.size(); }

private:
    enum class Stage { Head, Body, ChunkSize, ChunkData, ChunkEnd, Done };

    void takeHead();
    void takeBody(const char* data, std::size_t size);
    void search(std::size_t from);

    ContentCheck check_;
    std::string needle_;  ///< the text, lowered when case does not count
    Stage stage_ = Stage::Head;
    std::string head_;    ///< the head, then a chunk size line in progress
    std::string body_;    ///< the body so far (lowered when case does not count)
    bool lengthKnown_ = false;
    std::uint64_t left_ = 0;  ///< bytes left of the body (lengthKnown_) or of the current chunk
    bool found_ = false;
};

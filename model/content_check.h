#pragma once
// What an HTTP or HTTPS answer's body must (or must not) contain.
#include <cstddef>
#include <string>

struct ContentCheck {
    /// How much of a body is searched; what comes later is never read.
    static constexpr std::size_t kSearchedBytes = 64 * 1024;

    std::string text;            ///< empty: no check
    bool mustContain = true;     ///< false: the text must not be there
    bool caseSensitive = false;  ///< false: ASCII letters match either case

    bool active() const { return !text.empty(); }
    bool operator==(const ContentCheck&) const = default;
};

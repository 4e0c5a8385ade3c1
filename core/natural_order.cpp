#include "core/natural_order.h"

#include <arpa/inet.h>

#include <cstring>

namespace {

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

unsigned char folded(char c)
{
    const auto u = static_cast<unsigned char>(c);
    return u >= 'A' && u <= 'Z' ? static_cast<unsigned char>(u - 'A' + 'a') : u;
}

int sign(long long v)
{
    return (v > 0) - (v < 0);
}

// Only texts made of the characters of an address are handed to the parser:
// most host names are not addresses, and this sees it at the first letter
// beyond a to f.
bool mayBeAddress(std::string_view text)
{
    if (text.empty() || text.size() >= INET6_ADDRSTRLEN)
        return false;
    for (char c : text)
        if (!isDigit(c) && c != '.' && c != ':' && !((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')))
            return false;
    return true;
}

int compareText(std::string_view a, std::string_view b)
{
    std::size_t i = 0, j = 0;
    int zeros = 0;  // fewer leading zeros first, among equal numbers
    while (i < a.size() && j < b.size()) {
        if (isDigit(a[i]) && isDigit(b[j])) {
            std::size_t si = i, sj = j;
            while (si < a.size() && a[si] == '0')
                ++si;
            while (sj < b.size() && b[sj] == '0')
                ++sj;
            std::size_t ei = si, ej = sj;
            while (ei < a.size() && isDigit(a[ei]))
                ++ei;
            while (ej < b.size() && isDigit(b[ej]))
                ++ej;
            // Without leading zeros, the longer run is the larger number.
            if (ei - si != ej - sj)
                return ei - si < ej - sj ? -1 : 1;
            if (const int c = a.substr(si, ei - si).compare(b.substr(sj, ej - sj)); c != 0)
                return sign(c);
            if (zeros == 0)
                zeros = sign(static_cast<long long>(si - i) - static_cast<long long>(sj - j));
            i = ei;
            j = ej;
            continue;
        }
        const unsigned char x = folded(a[i]), y = folded(b[j]);
        if (x != y)
            return x < y ? -1 : 1;
        ++i;
        ++j;
    }
    if (i < a.size() || j < b.size())
        return i < a.size() ? 1 : -1;
    if (zeros != 0)
        return zeros;
    return sign(a.compare(b));
}

} // namespace

NaturalOrder::Key::Key(std::string_view text) : text_(text)
{
    if (!mayBeAddress(text))
        return;
    if (inet_pton(AF_INET, text_.c_str(), address_.data()) == 1)
        kind_ = Kind::IPv4;
    else if (inet_pton(AF_INET6, text_.c_str(), address_.data()) == 1)
        kind_ = Kind::IPv6;
}

int NaturalOrder::compare(const Key& a, const Key& b)
{
    if (a.kind_ != b.kind_)
        return a.kind_ < b.kind_ ? -1 : 1;
    if (a.kind_ != Key::Kind::Text) {
        const std::size_t size = a.kind_ == Key::Kind::IPv4 ? 4 : 16;
        if (const int c = std::memcmp(a.address_.data(), b.address_.data(), size); c != 0)
            return sign(c);
        // One address written two ways ("::1", "0::1"): their texts decide.
        return sign(a.text_.compare(b.text_));
    }
    return compareText(a.text_, b.text_);
}

int NaturalOrder::compare(std::string_view a, std::string_view b)
{
    return compare(Key(a), Key(b));
}

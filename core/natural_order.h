#pragma once
// The order people expect for host names, addresses and group names: runs of
// digits compare by their value ("host2" before "host10"), letters without
// regard to case, and addresses by their value ("10.0.0.2" before
// "10.0.0.10", "::2" before "::10"). Addresses come first (IPv4, then IPv6),
// then every other text. Texts that differ only in case or in leading zeros
// still get a fixed order, so the result never depends on where a text stood.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

class NaturalOrder {
public:
    /// A text prepared once for many comparisons (sorting compares each text
    /// many times; reading an address is the costly part).
    class Key {
    public:
        Key() = default;
        explicit Key(std::string_view text);
        const std::string& text() const { return text_; }

    private:
        friend class NaturalOrder;
        enum class Kind : std::uint8_t { IPv4, IPv6, Text };
        std::string text_;
        Kind kind_ = Kind::Text;
        std::array<unsigned char, 16> address_{};
    };

    /// -1, 0 or 1; 0 only for texts that are equal byte for byte.
    static int compare(const Key& a, const Key& b);
    static int compare(std::string_view a, std::string_view b);

    /// Less-than for the standard containers and algorithms.
    bool operator()(std::string_view a, std::string_view b) const { return compare(a, b) < 0; }
    bool operator()(const Key& a, const Key& b) const { return compare(a, b) < 0; }
};

#include "core/natural_order.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace {

TEST(NaturalOrder, ComparesPairsAsPeopleReadThem)
{
    struct Case {
        const char* a;
        const char* b;
        int expected;  // sign of compare(a, b)
    };
    const Case cases[] = {
        {"host2", "host10", -1},
        {"host10", "host2", 1},
        {"host", "host1", -1},
        {"Host2", "host10", -1},          // case does not count ...
        {"Alpha", "alpha", -1},           // ... except to keep equal texts apart
        {"alpha", "Beta", -1},
        {"host1", "host01", -1},          // fewer leading zeros first
        {"host007", "host7b", -1},
        {"a1b2", "a1b10", -1},
        {"a99999999999999999999", "a100000000000000000000", -1},  // beyond 64 bits
        {"10.0.0.2", "10.0.0.10", -1},
        {"10.0.0.10", "9.255.255.255", 1},
        {"192.168.1.20", "192.168.1.3", 1},
        {"::2", "::10", -1},               // IPv6 by value: 0x2 < 0x10
        {"fe80::a", "fe80::9", 1},
        {"2001:db8::1", "2001:0db8::2", -1},
        {"0::1", "::1", -1},               // one address, two spellings: fixed by their bytes
        {"255.255.255.255", "::", -1},     // IPv4 before IPv6
        {"::ffff", "a.example", -1},       // addresses before names
        {"10.0.0.1", "1host", -1},
        {"beef", "cafe", -1},              // hex-looking names are still names
        {"same", "same", 0},
        {"", "a", -1},
        {"zürich2", "zürich10", -1},       // bytes beyond ASCII compare as bytes
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
        EXPECT_EQ(NaturalOrder::compare(c.a, c.b), c.expected);
        EXPECT_EQ(NaturalOrder::compare(c.b, c.a), -c.expected);
    }
}

TEST(NaturalOrder, SortsAMixedListTheSameWhateverItsStartingOrder)
{
    const std::vector<std::string> expected = {
        "10.0.0.2", "10.0.0.10", "192.168.0.9", "::1", "fe80::2", "fe80::10",
        "db1",      "db02",      "db10",        "Host1", "host1",  "host2",
        "host10",   "host10a",   "host100",     "web",
    };
    std::vector<std::string> names = expected;
    std::mt19937 random(7);
    for (int round = 0; round < 20; ++round) {
        std::shuffle(names.begin(), names.end(), random);
        std::sort(names.begin(), names.end(), NaturalOrder());
        EXPECT_EQ(names, expected);
    }
}

} // namespace

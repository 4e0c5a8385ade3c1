// When a certificate ends, from dates an attacker or a broken CA may write:
// far-future, malformed and far-past dates never overflow or warn falsely.
#include "engine/certificate_end.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

struct Asn1TimeDeleter {
    void operator()(ASN1_TIME* t) const { ASN1_TIME_free(t); }
};
using Asn1Time = std::unique_ptr<ASN1_TIME, Asn1TimeDeleter>;

// A time holding exactly these bytes, valid or not.
Asn1Time rawTime(const std::string& bytes, int type)
{
    Asn1Time t(ASN1_TIME_new());
    ASN1_STRING_set(t.get(), bytes.data(), static_cast<int>(bytes.size()));
    t->type = type;
    return t;
}

Asn1Time validTime(const char* text)
{
    Asn1Time t(ASN1_TIME_new());
    EXPECT_EQ(ASN1_TIME_set_string(t.get(), text), 1) << text;
    return t;
}

}  // namespace

TEST(CertificateEnd, WholeDaysRoundDown)
{
    const Asn1Time now = validTime("20250601120000Z");
    struct Case {
        const char* end;
        std::int32_t days;
        const char* text;
    };
    for (const Case& c : {Case{"20250604120000Z", 3, "2025-06-04 12:00:00 UTC"},
                          Case{"20250604115959Z", 2, "2025-06-04 11:59:59 UTC"},
                          Case{"20250601130000Z", 0, "2025-06-01 13:00:00 UTC"},
                          Case{"20250601110000Z", -1, "2025-06-01 11:00:00 UTC"},
                          Case{"20250531120000Z", -1, "2025-05-31 12:00:00 UTC"},
                          Case{"250610000000Z", 8, "2025-06-10 00:00:00 UTC"}}) {  // UTCTime form
        const auto end = certificateEnd(validTime(c.end).get(), now.get());
        ASSERT_TRUE(end) << c.end;
        EXPECT_EQ(end->daysLeft, c.days) << c.end;
        EXPECT_EQ(end->text, c.text) << c.end;
    }
}

TEST(CertificateEnd, FarFutureAndFarPastDoNotOverflow)
{
    const auto farFuture = certificateEnd(validTime("99991231235959Z").get(), validTime("19500101000000Z").get());
    ASSERT_TRUE(farFuture);
    EXPECT_EQ(farFuture->daysLeft, 2940201);
    EXPECT_EQ(farFuture->text, "9999-12-31 23:59:59 UTC");
    // A clock far ahead of the certificate: long ended, not a huge positive count.
    const auto clockAhead = certificateEnd(validTime("20250101000000Z").get(), validTime("99991231000000Z").get());
    ASSERT_TRUE(clockAhead);
    EXPECT_LT(clockAhead->daysLeft, -2000000);
    // Against the real clock too.
    const auto fromNow = certificateEnd(validTime("99991231235959Z").get());
    ASSERT_TRUE(fromNow);
    EXPECT_GT(fromNow->daysLeft, 2000000);
}

TEST(CertificateEnd, MalformedDatesGiveNothing)
{
    const Asn1Time now = validTime("20250601120000Z");
    for (const auto& [bytes, type] : std::vector<std::pair<std::string, int>>{
             {"", V_ASN1_GENERALIZEDTIME},
             {"2025", V_ASN1_GENERALIZEDTIME},
             {"20251301000000Z", V_ASN1_GENERALIZEDTIME},  // month 13
             {"20250230000000Z", V_ASN1_GENERALIZEDTIME},  // 30 February
             {"abcdefghijklmZ", V_ASN1_GENERALIZEDTIME},
             {"99999999999999Z", V_ASN1_GENERALIZEDTIME},
             {std::string("2025\0" "601120000Z", 15), V_ASN1_GENERALIZEDTIME},  // a NUL inside
             {"250601120000Z", V_ASN1_OCTET_STRING},  // not a time at all
         }) {
        const Asn1Time t = rawTime(bytes, type);
        EXPECT_FALSE(certificateEnd(t.get(), now.get())) << bytes;
        EXPECT_FALSE(certificateEnd(now.get(), t.get())) << "as now: " << bytes;
    }
    EXPECT_FALSE(certificateEnd(nullptr, now.get()));
}

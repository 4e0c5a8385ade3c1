#include "engine/action_event.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

TEST(ActionEvent, RedactedUrlHidesSecrets)
{
    struct Case {
        const char* url;
        const char* logged;
    };
    const Case cases[] = {
        {"https://hooks.example/services/T0/B0", "https://hooks.example/services/T0/B0"},
        {"https://user:s3cret@hooks.example/x", "https://***@hooks.example/x"},
        {"https://s3cret@hooks.example", "https://***@hooks.example"},
        {"https://hooks.example/x?token=s3cret&channel=ops", "https://hooks.example/x?token=***&channel=***"},
        {"https://hooks.example/x?s3cret", "https://hooks.example/x?***"},
        {"http://a:b@[::1]:8080/p?k=s3cret#s3cret", "http://***@[::1]:8080/p?k=***#***"},
        {"https://hooks.example/a@b", "https://hooks.example/a@b"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(redactedUrl(c.url), c.logged) << c.url;
}

TEST(ActionEvent, PlaceholdersAreExpandedOnceAndEachArgumentStaysOne)
{
    ActionEvent event = ActionEvent::sample();
    event.host = "{service}";
    event.service = "web";
    const auto argv = expandPlaceholders({"notify", "{host}/{service}", "{{host}}", "{event}", "{}"}, event);
    EXPECT_EQ(argv, (std::vector<std::string>{"notify", "{service}/web", "{{service}}", "start", "{}"}));
}

TEST(ActionEvent, DocumentCarriesEveryFieldEvenWithBadUtf8)
{
    ActionEvent event = ActionEvent::sample();
    event.started = false;
    event.detail = "bad \xff byte";
    const auto document = nlohmann::json::parse(eventDocument(event));
    EXPECT_EQ(document.at("host"), event.host);
    EXPECT_EQ(document.at("event"), "end");
    EXPECT_EQ(document.at("since"), event.since);
    EXPECT_TRUE(document.at("detail").is_string());
}

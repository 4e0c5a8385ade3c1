/*
 * Exercises DesktopNotifier against a notification server run by the test under its own bus name.
 * Each notification belongs to a kind string such as "outage". Once the server has answered with
 * an id, later shows of that kind replace that notification, and serverId and current report the
 * id and the latest content. Invoked actions reach the callback with the notification's host,
 * which the fixture collects in shown. Calling withdraw, or destroying the notifier, closes what
 * is on screen.
 */
#include "ui/desktop_notifier.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/translations.h"
#include "tests/support/gui_notification_server.h"
#include "tests/support/gui_support.h"

using namespace std::chrono_literals;
using testsupport::NotificationServer;
using testsupport::ReceivedNotification;
using testsupport::WaitFor;

namespace {

class DesktopNotifierTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // English is set because the tests compare action labels such as "Show" as text.
        Translations::instance().loadDirectory(std::string(TV_SOURCE_DIR) + "/lang");
        Translations::instance().setLanguage("en");
        ASSERT_TRUE(server.ok());
    }

    std::unique_ptr<DesktopNotifier> makeNotifier()
    {
        // Each invoked action is recorded by its host, and the bus name sends the notifications to
        // the test server.
        return std::make_unique<DesktopNotifier>([this](const std::string& host) { shown.push_back(host); },
                                                 NotificationServer::kBusName);
    }

    static DesktopNotification outage(const std::string& body, const std::string& host = "h.example")
    {
        // The final 0 arrives as the notification's timeout, which the first test checks; the
        // certificate notifications pass -1 instead.
        return {"Outage detected", wxString::FromUTF8(body), NotificationUrgency::Critical, host, 0};
    }

    bool received(std::size_t n) const
    {
        // Waits up to three seconds for at least n notifications to reach the server.
        return WaitFor([&] { return server.Received().size() >= n; }, 3s);
    }

    NotificationServer server;
    std::vector<std::string> shown;
};

} // namespace

TEST_F(DesktopNotifierTest, EachKindHasOneNotificationReplacedInPlace)
{
    auto notifier = makeNotifier();
    notifier->show("outage", outage("1 service stopped answering."));
    ASSERT_TRUE(received(1));
    // The server's id for the first outage is needed to check the replacements below.
    ASSERT_TRUE(WaitFor([&] { return notifier->serverId("outage") != 0; }));
    const std::uint32_t id = notifier->serverId("outage");
    notifier->show("outage", outage("2 services stopped answering."));
    notifier->show("outage", outage("3 services stopped answering."));
    notifier->show("certificate", {"Certificate ending soon", "soon", NotificationUrgency::Normal, "", -1});
    // Waits until the third outage text has arrived last, with at least three notifications in
    // all.
    ASSERT_TRUE(WaitFor([&] {
        const auto all = server.Received();
        return !all.empty() && all.back().body == "3 services stopped answering." && all.size() >= 3;
    }));
    // A further pause lets any message still in flight be counted as well.
    testsupport::Pump(200ms);
    const auto all = server.Received();
    // Updates sent while the first was still unanswered waited for its id:
    // every outage after the first replaces it; the certificate one is new.
    int outages = 0, certificates = 0;
    for (const ReceivedNotification& n : all) {
        if (n.summary == "Outage detected") {
            // Urgency 2 is critical and 1 is normal in the notification protocol.
            EXPECT_EQ(n.replacesId, outages == 0 ? 0u : id) << n.body;
            EXPECT_EQ(n.urgency, 2) << "critical";
            EXPECT_EQ(n.timeout, 0);
            ++outages;
        } else {
            EXPECT_EQ(n.replacesId, 0u);
            EXPECT_EQ(n.urgency, 1);
            EXPECT_TRUE(n.actions.empty()) << "no host, no action";
            ++certificates;
        }
    }
    // Two or three outages are accepted, so the middle update need not arrive on its own.
    EXPECT_GE(outages, 2);
    EXPECT_EQ(certificates, 1);
    // One outage and one certificate remain on screen.
    EXPECT_EQ(server.OnScreen().size(), 2u);
    EXPECT_EQ(notifier->current("outage")->body, "3 services stopped answering.");
}

TEST_F(DesktopNotifierTest, ShowActionNamesTheHostAndWithdrawCloses)
{
    auto notifier = makeNotifier();
    notifier->show("outage", outage("down", "db.example"));
    ASSERT_TRUE(WaitFor([&] { return notifier->serverId("outage") != 0; }));
    const std::uint32_t id = notifier->serverId("outage");
    const auto first = server.Received().at(0);
    // The list holds two key and label pairs, and both keys are shown below to lead to the host.
    EXPECT_EQ(first.actions, (std::vector<std::string>{"default", "Show", "show", "Show"}));

    // An id that is not the notifier's must not reach the callback.
    server.InvokeAction(id + 100, "show");  // someone else's notification
    server.InvokeAction(id, "show");
    ASSERT_TRUE(WaitFor([&] { return !shown.empty(); }));
    // A pause gives a wrongly passed call for the foreign id time to arrive before shown is
    // compared.
    testsupport::Pump(100ms);
    EXPECT_EQ(shown, std::vector<std::string>{"db.example"});
    server.InvokeAction(id, "default");
    EXPECT_TRUE(WaitFor([&] { return shown.size() == 2; }));

    notifier->withdraw("outage");
    // current is cleared at once, before the server confirms the close.
    EXPECT_EQ(notifier->current("outage"), nullptr);
    EXPECT_TRUE(WaitFor([&] { return server.OnScreen().empty(); }));
    EXPECT_EQ(server.Closed(), std::vector<std::uint32_t>{id});

    // A withdrawal that comes before the server's answer still closes it.
    notifier->show("outage", outage("down again"));
    notifier->withdraw("outage");
    // Closed must reach two entries: the first id and this second notification.
    EXPECT_TRUE(WaitFor([&] { return server.Closed().size() == 2; }));
    EXPECT_TRUE(server.OnScreen().empty());
}

TEST_F(DesktopNotifierTest, TheNotifierClosesItsOwnWhenGone)
{
    auto notifier = makeNotifier();
    notifier->show("outage", outage("one"));
    ASSERT_TRUE(WaitFor([&] { return notifier->serverId("outage") != 0; }));
    notifier->show("certificate", {"Certificate", "soon", NotificationUrgency::Normal, "h.example", -1});
    ASSERT_TRUE(WaitFor([&] { return notifier->serverId("certificate") != 0; }));
    EXPECT_EQ(server.OnScreen().size(), 2u);
    // Destroying the notifier must close both of its notifications.
    notifier.reset();
    EXPECT_TRUE(WaitFor([&] { return server.OnScreen().empty(); })) << "left on screen with actions leading nowhere";
}

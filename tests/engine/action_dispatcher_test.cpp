// The dispatcher against webhook servers on loopback and real commands.
#include "engine/action_dispatcher.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>

#include "tests/support/net_tcp_server.h"
#include "tests/support/net_tls_files.h"
#include "tests/support/net_tls_server.h"
#include "tests/support/temp_dir.h"

using namespace net_test;

namespace {

// Collects the report lines of a dispatcher.
struct Reports {
    std::mutex mutex;
    std::vector<std::pair<std::string, bool>> lines;

    ActionDispatcher::Report sink()
    {
        return [this](const std::string& line, bool ok) {
            std::lock_guard<std::mutex> lock(mutex);
            lines.emplace_back(line, ok);
        };
    }
    std::vector<std::pair<std::string, bool>> taken()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return lines;
    }
};

ActionDispatcher::Limits quickRetries(int attempts = 3)
{
    ActionDispatcher::Limits limits;
    limits.webhook.attempts = attempts;
    limits.webhook.firstPause = std::chrono::milliseconds(20);
    return limits;
}

Action webhook(const std::string& url, int timeoutMs = 2000)
{
    Action action;
    action.kind = Action::Kind::Webhook;
    action.url = url;
    action.timeoutMs = timeoutMs;
    return action;
}

Action command(std::vector<std::string> argv, int timeoutMs = 5000)
{
    Action action;
    action.kind = Action::Kind::Command;
    action.argv = std::move(argv);
    action.timeoutMs = timeoutMs;
    return action;
}

std::string loopbackUrl(const TestTcpServer& server, const std::string& rest = "/hook")
{
    return "http://127.0.0.1:" + std::to_string(server.port()) + rest;
}

// Reads a request with its body (by Content-Length), then answers.
TcpHandler recordAndAnswer(std::string* body, std::mutex* mutex, std::string response, int delayMs = 0)
{
    return [=](int fd, Stopping stopping) {
        std::string request;
        char buffer[4096];
        std::size_t wanted = std::string::npos;
        while (!stopping && (wanted == std::string::npos || request.size() < wanted)) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0)
                continue;
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0)
                return;
            request.append(buffer, static_cast<std::size_t>(n));
            const std::size_t headEnd = request.find("\r\n\r\n");
            const std::size_t length = request.find("Content-Length: ");
            if (headEnd != std::string::npos && length != std::string::npos)
                wanted = headEnd + 4 + std::stoul(request.substr(length + 16));
        }
        if (body != nullptr) {
            std::lock_guard<std::mutex> lock(*mutex);
            *body = request.substr(request.find("\r\n\r\n") + 4);
        }
        if (delayMs > 0 && !pauseUnlessStopping(delayMs, stopping))
            return;
        sendAll(fd, response, stopping);
    };
}

const std::string kNoContent = "HTTP/1.1 204 No Content\r\nContent-Length: 0\r\n\r\n";

}  // namespace

TEST(ActionDispatcherWebhook, PostsTheEventAsJson)
{
    std::mutex mutex;
    std::string body;
    TestTcpServer server(recordAndAnswer(&body, &mutex, kNoContent));
    Reports reports;
    ActionDispatcher dispatcher(quickRetries());
    dispatcher.setReport(reports.sink());
    dispatcher.outageChanged({webhook(loopbackUrl(server))}, "web1", "HTTPS", "error", "text not found",
                             "2026-12-15 19:00:00", true);
    ASSERT_TRUE(dispatcher.waitIdle(std::chrono::seconds(10)));
    std::lock_guard<std::mutex> lock(mutex);
    const auto document = nlohmann::json::parse(body);
    EXPECT_EQ(document.at("host"), "web1");
    EXPECT_EQ(document.at("detail"), "text not found");
    EXPECT_EQ(document.at("event"), "start");
    ASSERT_EQ(reports.taken().size(), 1u);
    EXPECT_TRUE(reports.taken()[0].second) << reports.taken()[0].first;
}

// Server faults: how many attempts each gets, and that none of them holds
// up the caller.
TEST(ActionDispatcherWebhook, FailingServersAreRetriedWithinLimits)
{
    struct Case {
        const char* name;
        TcpHandler handler;
        int timeoutMs;
        int attempts;  ///< connections the server sees
        const char* error;
    };
    const std::vector<Case> cases = {
        {"answers 500", recordAndAnswer(nullptr, nullptr, "HTTP/1.1 500 Oops\r\nContent-Length: 0\r\n\r\n"), 2000, 3,
         "HTTP 500"},
        {"answers 404: no retry", recordAndAnswer(nullptr, nullptr, "HTTP/1.1 404 No\r\nContent-Length: 0\r\n\r\n"),
         2000, 1, "HTTP 404"},
        {"slow", recordAndAnswer(nullptr, nullptr, kNoContent, 3000), 300, 3, "Timeout"},
        {"never answers", holdSilently(), 300, 3, "Timeout"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestTcpServer server(c.handler);
        Reports reports;
        ActionDispatcher dispatcher(quickRetries(3));
        dispatcher.setReport(reports.sink());
        const auto began = std::chrono::steady_clock::now();
        dispatcher.fire(webhook(loopbackUrl(server), c.timeoutMs), ActionEvent::sample());
        EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::milliseconds(200));
        ASSERT_TRUE(dispatcher.waitIdle(std::chrono::seconds(20)));
        EXPECT_EQ(server.accepted(), c.attempts);
        const auto lines = reports.taken();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_FALSE(lines[0].second);
        EXPECT_NE(lines[0].first.find(c.error), std::string::npos) << lines[0].first;
        EXPECT_NE(lines[0].first.find(std::to_string(c.attempts) + " attempt"), std::string::npos) << lines[0].first;
    }
}

TEST(ActionDispatcherWebhook, SecretsInTheUrlNeverReachTheLog)
{
    TestTcpServer server(recordAndAnswer(nullptr, nullptr, "HTTP/1.1 500 Oops\r\nContent-Length: 0\r\n\r\n"));
    Reports reports;
    ActionDispatcher dispatcher(quickRetries(1));
    dispatcher.setReport(reports.sink());
    const std::string url =
        "http://hookuser:s3cret@127.0.0.1:" + std::to_string(server.port()) + "/hook?token=s3cret#s3cret";
    dispatcher.fire(webhook(url), ActionEvent::sample());
    ASSERT_TRUE(dispatcher.waitIdle(std::chrono::seconds(10)));
    const auto lines = reports.taken();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].first.find("s3cret"), std::string::npos) << lines[0].first;
    EXPECT_EQ(lines[0].first.find("hookuser"), std::string::npos) << lines[0].first;
    EXPECT_NE(lines[0].first.find("token=***"), std::string::npos) << lines[0].first;
}

// The certificate is checked: a CA the system does not trust fails at once
// (no retry), the same CA named as trusted delivers.
TEST(ActionDispatcherWebhook, HttpsVerifiesTheCertificate)
{
    std::unique_ptr<TestTlsFiles> files;
    try {
        files = std::make_unique<TestTlsFiles>();
    } catch (const std::exception& e) {
        GTEST_SKIP() << "cannot make test certificates: " << e.what();
    }
    TestTlsServer server(files->path("server.pem"), files->path("server.key"),
                         TestTlsServer::answer("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"));
    const std::string url = "https://localhost:" + std::to_string(server.port()) + "/hook";
    for (const bool trusted : {false, true}) {
        ActionDispatcher::Limits limits = quickRetries(3);
        if (trusted)
            limits.webhook.caFile = files->path("ca.pem");
        Reports reports;
        ActionDispatcher dispatcher(limits);
        dispatcher.setReport(reports.sink());
        dispatcher.fire(webhook(url), ActionEvent::sample());
        ASSERT_TRUE(dispatcher.waitIdle(std::chrono::seconds(10)));
        const auto lines = reports.taken();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].second, trusted) << lines[0].first;
        EXPECT_NE(lines[0].first.find(", 1 attempt"), std::string::npos) << lines[0].first;
    }
}

TEST(ActionDispatcherWebhook, StoppingCutsAHangingHookShort)
{
    TestTcpServer server(holdSilently());
    const auto began = std::chrono::steady_clock::now();
    {
        ActionDispatcher dispatcher(quickRetries(5));
        dispatcher.fire(webhook(loopbackUrl(server), 60000), ActionEvent::sample());
        while (server.accepted() == 0 && std::chrono::steady_clock::now() - began < std::chrono::seconds(5))
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(5));
}

TEST(ActionDispatcherCommand, OnlyTheActionsForTheChangeRunAndTheirResultIsLogged)
{
    Action onStart = command({"sh", "-c", "echo started {host}; exit 2"});
    onStart.onEnd = false;
    Action onEnd = command({"sh", "-c", "echo ended"});
    onEnd.onStart = false;
    Reports reports;
    ActionDispatcher dispatcher;
    dispatcher.setReport(reports.sink());
    dispatcher.outageChanged({onStart, onEnd}, "db1", "TCP 5432", "refused", "", "19:00", true);
    ASSERT_TRUE(dispatcher.waitIdle(std::chrono::seconds(10)));
    const auto lines = reports.taken();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_FALSE(lines[0].second);
    EXPECT_NE(lines[0].first.find("exit status 2"), std::string::npos) << lines[0].first;
    EXPECT_NE(lines[0].first.find("output: started db1"), std::string::npos) << lines[0].first;
}

TEST(ActionDispatcherCommand, AtMostTheLimitRunAtOnce)
{
    testsupport::TempDir dir;
    ActionDispatcher::Limits limits;
    limits.commandWorkers = 2;
    ActionDispatcher dispatcher(limits);
    // Each run notes how many were running when it began.
    const std::string script = "d='" + dir.path() + "'; touch \"$d/run.$$\"; ls \"$d\" | grep -c '^run' > \"$d/seen.$$\"; "
                               "sleep 0.3; rm \"$d/run.$$\"";
    for (int i = 0; i < 6; ++i)
        dispatcher.fire(command({"sh", "-c", script}), ActionEvent::sample());
    ASSERT_TRUE(dispatcher.waitIdle(std::chrono::seconds(20)));
    int seen = 0;
    int most = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        std::ifstream file(entry.path());
        int running = 0;
        file >> running;
        most = std::max(most, running);
        ++seen;
    }
    EXPECT_EQ(seen, 6);
    EXPECT_LE(most, 2);
    EXPECT_GE(most, 1);
}

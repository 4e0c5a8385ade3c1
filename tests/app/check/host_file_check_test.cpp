// tellurivane-check --hosts FILE --service NAMES: the options, and the checks
// a list file turns into, with its refused entries reported.
#include "app/check/host_file_check.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/check/check_options.h"

namespace {

namespace fs = std::filesystem;

// Each test gets a directory named after the process id, so test processes running at the same
// time don't share list files.
class HostFileCheck : public testing::Test {
protected:
    void SetUp() override
    {
        dir_ = fs::temp_directory_path() / ("tv_hosts_" + std::to_string(::getpid()));
        fs::create_directories(dir_);
    }
    void TearDown() override
    {
        std::error_code ec;
        // The error_code overload keeps a failed removal from throwing out of TearDown.
        fs::remove_all(dir_, ec);
    }
    // Writes in binary mode so the "\n" endings reach the file unchanged. The temporary stream is
    // closed at the end of the statement, before the path is handed to --hosts.
    std::string write(const std::string& name, const std::string& text)
    {
        const auto path = (dir_ / name).string();
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    fs::path dir_;
};

// Flattens each check to "host service protocol port", so a whole list and its order can be
// compared in one EXPECT_EQ.
std::vector<std::string> describe(const CheckOptions& o)
{
    std::vector<std::string> out;
    for (const auto& c : o.checks)
        out.push_back(c.host + " " + c.service.text + " " + toString(c.service.protocol) + " " +
                      std::to_string(c.service.port));
    return out;
}

} // namespace

// Without --service the one default service is ICMP Ping. Names are matched regardless of case,
// and spaces after a comma are dropped, so "ssh, DNS,https probe" gives three services in the
// order listed.
TEST_F(HostFileCheck, OptionsChooseCatalogueServicesDefaultPing)
{
    const auto path = write("l.txt", "a\n");
    EXPECT_EQ(parseCheckOptions({"--hosts", path}).hostServices.at(0).service.text, "ICMP Ping");
    const CheckOptions o = parseCheckOptions({"--hosts", path, "--service", "ssh, DNS,https probe"});
    ASSERT_EQ(o.hostServices.size(), 3u);
    EXPECT_EQ(o.hostServices[0].service.port, 22);
    EXPECT_EQ(o.hostServices[1].service.protocol, Protocol::UDP);
    EXPECT_EQ(o.hostServices[2].service.protocol, Protocol::HTTPS);

    struct Bad {
        std::vector<std::string> args;
        std::string message;
    };
    // Only a fragment of each message is checked. The cases cover --service without --hosts, a
    // name outside the catalogue, an empty name between two commas, --hosts together with
    // --config, and --hosts followed by a host and service.
    for (const Bad& c : std::vector<Bad>{{{"--service", "Ping"}, "--service needs --hosts"},
                                         {{"--hosts", path, "--service", "Gopher"}, "'Gopher' is not in the catalogue"},
                                         {{"--hosts", path, "--service", "SSH,,DNS"}, "empty service name"},
                                         {{"--hosts", path, "--config", "c.json"}, "exclude each other"},
                                         {{"--hosts", path, "a", "icmp"}, "--hosts takes no HOST SERVICE"}}) {
        try {
            parseCheckOptions(c.args);
            // Reached only when parseCheckOptions returns instead of throwing UsageError.
            ADD_FAILURE() << "accepted " << testing::PrintToString(c.args);
        } catch (const UsageError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
    EXPECT_NE(checkUsage().find("--hosts FILE"), std::string::npos);
    EXPECT_NE(checkUsage().find("--service NAMES"), std::string::npos);
}

TEST_F(HostFileCheck, EveryHostGetsEveryServiceAndRefusalsAreReported)
{
    const auto path = write("l.txt", "# lab\nlocalhost, 127.0.0.1\nbad_host!\n[::1]\nLOCALHOST\n" +
                                         std::string(100000, 'z') + "\n");
    CheckOptions o = parseCheckOptions({"--hosts", path, "--service", "Ping,SSH"});
    std::ostringstream err;
    EXPECT_EQ(addHostFileChecks(o, err), 1);
    EXPECT_EQ(describe(o), (std::vector<std::string>{"localhost ICMP Ping ICMP 0", "localhost SSH TCP 22",
                                                     "127.0.0.1 ICMP Ping ICMP 0", "127.0.0.1 SSH TCP 22",
                                                     "::1 ICMP Ping ICMP 0", "::1 SSH TCP 22"}));
    EXPECT_EQ(err.str(), path + ":3: 'bad_host!' refused: not a host name or address\n" + path +
                             ":5: 'LOCALHOST' refused: listed twice\n" + path + ":6: '" + std::string(60, 'z') +
                             "\xE2\x80\xA6' refused: too long\n");

    // A file with nothing refused returns -1, writes nothing to the stream and adds one check per
    // host for the default Ping.
    CheckOptions clean = parseCheckOptions({"--hosts", write("ok.txt", "127.0.0.1\n")});
    std::ostringstream quiet;
    EXPECT_EQ(addHostFileChecks(clean, quiet), -1);
    EXPECT_EQ(quiet.str(), "");
    EXPECT_EQ(clean.checks.size(), 1u);
}

// A missing path, a directory and a file holding only a comment and a blank line all give 2, add
// no checks and name the path in the message.
TEST_F(HostFileCheck, UnreadableOrEmptyFilesCheckNothing)
{
    for (const std::string& path : {(dir_ / "missing.txt").string(), dir_.string(), write("empty.txt", "# none\n\n")}) {
        CheckOptions o = parseCheckOptions({"--hosts", path});
        std::ostringstream err;
        EXPECT_EQ(addHostFileChecks(o, err), 2) << path;
        EXPECT_TRUE(o.checks.empty());
        EXPECT_NE(err.str().find(path), std::string::npos) << err.str();
    }
}

/*
 * Builds the keys and certificates of TestTlsFiles by running openssl commands in a fresh
 * directory made by mkdtemp: first a self-signed CA, then leaf certificates signed by it, then one
 * self-signed certificate. Every step goes through run, which throws on the first failing command,
 * so a constructed object has every file; the destructor removes the whole directory.
 */
#include "tests/support/net_tls_files.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace net_test {

namespace {

void run(const std::string& dir, const std::string& command)
{
    // The command runs inside dir, so file names stay relative; its output is discarded, so only
    // the exit status shows a failure.
    const std::string line = "cd '" + dir + "' && " + command + " >/dev/null 2>&1";
    if (std::system(line.c_str()) != 0)
        throw std::runtime_error("openssl step failed: " + command);
}

// Makes a P-256 key with no passphrase (-nodes) together with a request or, with -x509, a
// self-signed certificate.
const char* const kNewKey = "openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";

void signedLeaf(const std::string& dir, const std::string& name, const std::string& altNames,
                const std::string& days = "2")
{
    // The extension file gives the leaf its names and marks it as a non-CA server certificate; the
    // signing step reads it through -extfile.
    std::ofstream(dir + "/" + name + ".ext") << "subjectAltName=" << altNames << "\n"
                                             << "basicConstraints=CA:FALSE\n"
                                             << "extendedKeyUsage=serverAuth\n";
    run(dir, std::string(kNewKey) + " -keyout " + name + ".key -out " + name + ".csr -subj /CN=" + name);
    // -CAcreateserial writes ca.srl on the first signing and reuses it after, so leaves can only
    // be signed once ca.pem and ca.key exist.
    run(dir, "openssl x509 -req -in " + name + ".csr -CA ca.pem -CAkey ca.key -CAcreateserial -days " + days + " -out " + name +
                 ".pem -extfile " + name + ".ext");
}

}  // namespace

TestTlsFiles::TestTlsFiles()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "tv-tls-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place, which is why pattern is passed as writable data.
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    dir_ = pattern;
    run(dir_, std::string(kNewKey) +
                  " -x509 -days 2 -keyout ca.key -out ca.pem -subj '/CN=Tellurivane Test CA'"
                  " -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign");
    signedLeaf(dir_, "server", "DNS:localhost,IP:127.0.0.1");
    signedLeaf(dir_, "other", "DNS:other.invalid");
    signedLeaf(dir_, "server6", "DNS:localhost,IP:::1,IP:fd77::2");
    signedLeaf(dir_, "soon", "DNS:localhost,IP:127.0.0.1", "3");
    // A negative count puts the end a day before the start (now).
    signedLeaf(dir_, "ended", "DNS:localhost,IP:127.0.0.1", "-1");
    signedLeaf(dir_, "far", "DNS:localhost,IP:127.0.0.1", "2900000");
    run(dir_, std::string(kNewKey) +
                  " -x509 -days 2 -keyout self.key -out self.pem -subj /CN=localhost"
                  " -addext subjectAltName=DNS:localhost,IP:127.0.0.1");
}

TestTlsFiles::~TestTlsFiles()
{
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
}

}  // namespace net_test

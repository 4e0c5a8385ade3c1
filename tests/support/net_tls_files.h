#pragma once
// Keys and certificates for TLS tests, made with the openssl command in a
// temporary directory that goes away with the object:
//   ca.pem               a test CA (the file tests trust)
//   server.pem/.key      signed by the CA for localhost and 127.0.0.1
//   other.pem/.key       signed by the CA for another name only
//   self.pem/.key        self-signed for localhost and 127.0.0.1
//   server6.pem/.key     signed by the CA for localhost, ::1 and fd77::2
//   soon.pem/.key        as server.pem, ending in 3 days
//   ended.pem/.key       as server.pem, ended a day ago
//   far.pem/.key         as server.pem, ending in the year 9966
#include <string>

namespace net_test {

class TestTlsFiles {
public:
    /// Throws std::runtime_error when the openssl command fails or is missing.
    TestTlsFiles();
    ~TestTlsFiles();
    TestTlsFiles(const TestTlsFiles&) = delete;
    TestTlsFiles& operator=(const TestTlsFiles&) = delete;

    std::string path(const std::string& name) const { return dir_ + "/" + name; }

private:
    std::string dir_;
};

}  // namespace net_test

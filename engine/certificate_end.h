#pragma once
// When a server's certificate ends, read from its notAfter field with
// OpenSSL's own date arithmetic: a date far in the future, or one too
// malformed to read, can neither overflow nor give a false warning.
#include <openssl/asn1.h>

#include <cstdint>
#include <optional>
#include <string>

struct CertificateEnd {
    std::int32_t daysLeft = 0;  ///< whole days from now (negative once ended), capped to int32
    std::string text;           ///< "YYYY-MM-DD HH:MM:SS UTC"
};

/// The end of a certificate as seen from now (nullptr: the current time);
/// nothing when either date cannot be read.
std::optional<CertificateEnd> certificateEnd(const ASN1_TIME* notAfter, const ASN1_TIME* now = nullptr);

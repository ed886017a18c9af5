// A throw-away certificate authority for TLS tests: keys and certificates are
// made in memory when a test runs (P-256 keys, SHA-256 signatures, valid from
// an hour ago for two days), so nothing secret is kept in the source tree.
#pragma once

#include <string>
#include <vector>

// A private key and its certificate, both PEM.
struct TTestIdentity {
    std::string keyPem;
    std::string certPem;
};

class TTestCA {
public:
    // Makes the authority's key and self-signed root certificate.
    explicit TTestCA(const std::string& commonName = "Test Root");

    const std::string& CertPem() const { return root_.certPem; }
    // A server certificate for names (host names, or IPv4/IPv6 addresses, put
    // into the subject alternative names accordingly), signed by this root.
    TTestIdentity Issue(const std::vector<std::string>& names) const;
    // A server certificate for names that signs itself (chains to no root).
    static TTestIdentity SelfSigned(const std::vector<std::string>& names);

    // Writes the root certificate to path; false on failure.
    bool WriteCertFile(const std::string& path) const;

private:
    TTestIdentity root_;
};

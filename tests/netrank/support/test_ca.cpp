/*
 * Builds a throw-away certificate authority in memory with OpenSSL, using a fresh P-256 key for
 * every certificate and SHA-256 signatures made by MakeCert. The root's key and certificate live
 * only as PEM strings in root_. Issue parses them back into OpenSSL objects on each call, makes a
 * new leaf key, has the root sign a server certificate and returns both as PEM. SelfSigned takes
 * the same path but uses the leaf key as its own issuer. Every failed OpenSSL step goes through
 * Require, which throws std::runtime_error.
 */
#include "test_ca.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <arpa/inet.h>
#include <fstream>
#include <memory>
#include <stdexcept>

namespace {

// Deleters let unique_ptr release keys and certificates with the OpenSSL free functions, also when
// Require throws part way through building a certificate.
struct KeyFree {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct CertFree {
    void operator()(X509* c) const { X509_free(c); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using Cert = std::unique_ptr<X509, CertFree>;

// Turns a failed OpenSSL step into an exception prefixed "test CA: ", so callers never receive a
// null handle.
void Require(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(std::string("test CA: ") + what);
}

Key NewKey() {
    Key k(EVP_EC_gen("P-256"));
    Require(k != nullptr, "key generation");
    return k;
}

// BIO_get_mem_data points into the BIO's own buffer and returns its length, so the bytes are
// copied into the string before BIO_free releases them; the key is written unencrypted (no cipher,
// no passphrase).
std::string KeyPem(EVP_PKEY* key) {
    BIO* b = BIO_new(BIO_s_mem());
    Require(PEM_write_bio_PrivateKey(b, key, nullptr, nullptr, 0, nullptr, nullptr) == 1, "key PEM");
    char* data = nullptr;
    const long n = BIO_get_mem_data(b, &data);
    std::string out(data, static_cast<size_t>(n));
    BIO_free(b);
    return out;
}

std::string CertPemOf(X509* cert) {
    BIO* b = BIO_new(BIO_s_mem());
    Require(PEM_write_bio_X509(b, cert) == 1, "certificate PEM");
    char* data = nullptr;
    const long n = BIO_get_mem_data(b, &data);
    std::string out(data, static_cast<size_t>(n));
    BIO_free(b);
    return out;
}

// Inverse of KeyPem: the memory BIO reads straight from pem's buffer and is freed before
// returning.
Key ReadKey(const std::string& pem) {
    BIO* b = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    Key k(PEM_read_bio_PrivateKey(b, nullptr, nullptr, nullptr));
    BIO_free(b);
    Require(k != nullptr, "key read");
    return k;
}

Cert ReadCert(const std::string& pem) {
    BIO* b = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    Cert c(PEM_read_bio_X509(b, nullptr, nullptr, nullptr));
    BIO_free(b);
    Require(c != nullptr, "certificate read");
    return c;
}

// The context gives the extension code both the issuer and the subject, which the "hash" subject
// key identifier and "keyid:always" authority key identifier values are computed from;
// X509_add_ext adds its own copy, so the local extension is freed.
void AddExt(X509* cert, X509* issuer, int nid, const std::string& value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
    Require(ext != nullptr, "extension");
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

std::string AltNames(const std::vector<std::string>& names) {
    std::string out;
    for (const std::string& n : names) {
        unsigned char buf[16];
        const bool ip = inet_pton(AF_INET, n.c_str(), buf) == 1 || inet_pton(AF_INET6, n.c_str(), buf) == 1;
        if (!out.empty()) out += ',';
        out += (ip ? "IP:" : "DNS:") + n;
    }
    return out;
}

// A certificate for subject key `key` named cn, signed by issuerKey (with
// issuerCert's name, or its own name when issuerCert is null).
Cert MakeCert(EVP_PKEY* key, const std::string& cn, bool isCA, const std::vector<std::string>& names,
              EVP_PKEY* issuerKey, X509* issuerCert) {
    Cert cert(X509_new());
    Require(cert != nullptr, "certificate");
    // Version value 2 marks an X.509 v3 certificate, which the extensions below need.
    X509_set_version(cert.get(), 2);
    unsigned char serial[8];
    RAND_bytes(serial, sizeof serial);
    // Clearing the top bit keeps the random 64-bit serial positive when encoded as an ASN.1
    // INTEGER.
    serial[0] &= 0x7f;
    BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
    BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert.get()));
    BN_free(bn);
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 2 * 24 * 3600);
    X509_set_pubkey(cert.get(), key);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(cn.c_str()), -1,
                               -1, 0);
    // With no issuer certificate, the certificate names itself as issuer and AddExt sees it as
    // both subject and issuer.
    X509* issuer = issuerCert ? issuerCert : cert.get();
    X509_set_issuer_name(cert.get(), X509_get_subject_name(issuer));
    AddExt(cert.get(), issuer, NID_subject_key_identifier, "hash");
    if (isCA) {
        AddExt(cert.get(), issuer, NID_basic_constraints, "critical,CA:TRUE");
        AddExt(cert.get(), issuer, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        AddExt(cert.get(), issuer, NID_basic_constraints, "critical,CA:FALSE");
        AddExt(cert.get(), issuer, NID_key_usage, "critical,digitalSignature");
        AddExt(cert.get(), issuer, NID_ext_key_usage, "serverAuth");
        if (!names.empty()) AddExt(cert.get(), issuer, NID_subject_alt_name, AltNames(names));
    }
    // The authority key identifier is added only for a separate issuer; "keyid:always" needs the
    // issuer's subject key identifier, which every certificate made here carries.
    if (issuerCert) AddExt(cert.get(), issuer, NID_authority_key_identifier, "keyid:always");
    Require(X509_sign(cert.get(), issuerKey, EVP_sha256()) > 0, "signature");
    return cert;
}

}  // namespace

TTestCA::TTestCA(const std::string& commonName) {
    Key key = NewKey();
    Cert cert = MakeCert(key.get(), commonName, true, {}, key.get(), nullptr);
    root_.keyPem = KeyPem(key.get());
    root_.certPem = CertPemOf(cert.get());
}

// The root is re-read from PEM on every call, so the object itself never changes. The common name
// is the first name, or "server" when names is empty, in which case no subject alternative names
// are added.
TTestIdentity TTestCA::Issue(const std::vector<std::string>& names) const {
    Key caKey = ReadKey(root_.keyPem);
    Cert caCert = ReadCert(root_.certPem);
    Key key = NewKey();
    Cert cert = MakeCert(key.get(), names.empty() ? "server" : names.front(), false, names, caKey.get(),
                         caCert.get());
    return {KeyPem(key.get()), CertPemOf(cert.get())};
}

TTestIdentity TTestCA::SelfSigned(const std::vector<std::string>& names) {
    Key key = NewKey();
    Cert cert = MakeCert(key.get(), names.empty() ? "server" : names.front(), false, names, key.get(), nullptr);
    return {KeyPem(key.get()), CertPemOf(cert.get())};
}

// Truncates any existing file; the stream state reports a failure to open or to write.
bool TTestCA::WriteCertFile(const std::string& path) const {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f << root_.certPem;
    return static_cast<bool>(f);
}

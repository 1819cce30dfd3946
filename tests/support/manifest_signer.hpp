#pragma once
// A release key made for one test run, and manifests signed with it the way
// the release tool signs them: the signing tag, then the body without its
// trailing white space.
#include <openssl/evp.h>

#include <array>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "core/update/update.hpp"

namespace zk::test {

class ManifestSigner {
public:
    ManifestSigner() {
        std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr),
                                                                         &EVP_PKEY_CTX_free);
        EVP_PKEY* key = nullptr;
        if (!ctx || EVP_PKEY_keygen_init(ctx.get()) != 1 || EVP_PKEY_keygen(ctx.get(), &key) != 1)
            throw std::runtime_error("cannot make an Ed25519 key");
        key_.reset(key);
        std::size_t len = public_.size();
        EVP_PKEY_get_raw_public_key(key_.get(), public_.data(), &len);
    }

    const PublicKey& public_key() const { return public_; }

    // The raw signature of the tag and the body as given.
    std::string signature(std::string_view body, std::string_view tag = MANIFEST_SIGNING_TAG) const {
        std::string message(tag);
        message.append(body);
        std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
        unsigned char sig[64];
        std::size_t len = sizeof sig;
        if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key_.get()) != 1 ||
            EVP_DigestSign(ctx.get(), sig, &len, reinterpret_cast<const unsigned char*>(message.data()),
                           message.size()) != 1)
            throw std::runtime_error("cannot sign");
        return std::string(reinterpret_cast<char*>(sig), len);
    }

    static std::string hex(std::string_view bytes) {
        std::string out;
        for (unsigned char c : bytes) out += fmt::format("{:02x}", c);
        return out;
    }

    // Signature line and body, as the server sends it.
    std::string manifest(std::string_view body) const { return hex(signature(body)) + "\n" + std::string(body); }

private:
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key_{nullptr, &EVP_PKEY_free};
    PublicKey public_{};
};

// A manifest body of one release with one asset for this platform.
inline std::string release_body(std::string_view version, std::string_view url, std::string_view sha256) {
    return fmt::format(R"({{"version":"{}","page":"https://example.invalid/r","files":{{"{}":{{"url":"{}","sha256":"{}"}}}}}})",
                       version, PLATFORM_KEY, url, sha256);
}

}  // namespace zk::test

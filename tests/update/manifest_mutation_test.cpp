// Mutation driver for the manifest reader: signed manifests and bodies with
// bytes flipped, cut and repeated under a fixed seed; every mutant is a
// release or a refusal, never a crash, and a mutated signed manifest is
// accepted only when its signed bytes are unchanged.
#include <gtest/gtest.h>

#include <random>

#include "core/update/update.hpp"
#include "tests/support/manifest_signer.hpp"
#include "tests/support/mutation.hpp"

namespace zk {
namespace {

TEST(ManifestMutation, EveryMutantIsAReleaseOrARefusal) {
    const test::ManifestSigner signer;
    const std::string bodies[] = {
        test::release_body("1.2.0", "https://h/setup", std::string(64, 'a')),
        R"(["v2.0.0-rc1", null, {"linux-x86_64": ["https://a/b", "00", 12], "x": {"url": "u", "sha256": "s"}}])",
        R"({"version": "1.0.9", "files": {}, "extra": [1, 2.5, true, {"k": "\u00e9"}]})",
    };
    const std::string tokens[] = {"{", "}", "[", "]", "\"", ",", ":", "null", "\\u0000", "\n", " ", "\"version\":\"1.0.0\",",
                                  "1e400", "-", "\xff"};
    std::mt19937 rng(48);
    for (int i = 0; i < 20000; ++i) {
        const std::string& body = bodies[i % std::size(bodies)];
        const std::string text = test::mutate(i % 2 ? signer.manifest(body) : body, rng, tokens);
        auto read = read_release(text);
        if (!read) {
            EXPECT_FALSE(read.error().empty());
        }
        if (auto r = verify_update_manifest(text, signer.public_key())) {
            // Only white space at the end may have changed.
            const auto nl = text.find('\n');
            std::string_view rest = std::string_view(text).substr(nl + 1);
            ASSERT_TRUE(rest.starts_with(body)) << text;
            EXPECT_TRUE(parse_version(r->version));
        }
    }
}

}  // namespace
}  // namespace zk

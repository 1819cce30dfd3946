#pragma once
// The mutations of the parser drivers: bits flipped, the text cut, bytes
// repeated or dropped, and tokens of the format put in, a few at a time.
#include <cstddef>
#include <random>
#include <span>
#include <string>

namespace zk::test {

inline std::size_t pick(std::mt19937& rng, std::size_t n) {
    return n == 0 ? 0 : std::uniform_int_distribution<std::size_t>(0, n - 1)(rng);
}

// One to three mutations of the text.
inline std::string mutate(std::string text, std::mt19937& rng, std::span<const std::string> tokens) {
    const std::size_t steps = 1 + pick(rng, 3);
    for (std::size_t s = 0; s < steps && !text.empty(); ++s) {
        const std::size_t at = pick(rng, text.size());
        switch (pick(rng, 5)) {
            case 0: text[at] = static_cast<char>(text[at] ^ (1u << pick(rng, 8))); break;
            case 1: text.resize(at); break;
            case 2: text.insert(at, text.substr(at, 1 + pick(rng, 8))); break;
            case 3: text.erase(at, 1 + pick(rng, 4)); break;
            default:
                if (!tokens.empty()) text.insert(at, tokens[pick(rng, tokens.size())]);
                break;
        }
    }
    return text;
}

}  // namespace zk::test

#pragma once
// Mutants of ZIP packages (office documents, workbooks): the whole file
// mutated, or one part mutated inside an intact package, so that the readers
// of the parts see the damage and not only the ZIP reader.
#include <random>
#include <span>
#include <string>

#include "tests/support/mutation.hpp"
#include "tests/support/zip.hpp"

namespace zk::test {

// One in three mutants damages the whole file; the others one part.
inline std::string mutate_package(const std::string& bytes, ZipEntries parts, std::mt19937& rng,
                                  std::span<const std::string> tokens) {
    if (parts.empty() || pick(rng, 3) == 0) return mutate(bytes, rng, tokens);
    auto& part = parts[pick(rng, parts.size())].second;
    part = mutate(std::move(part), rng, tokens);
    return zip_bytes(parts);
}

}  // namespace zk::test

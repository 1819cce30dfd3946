#pragma once
// Memory for pictures and float planes. Blocks of many megabytes are asked
// for in huge pages and mapped at once: touching fresh memory page by page
// costs far more than the work done in it.
#include <cstddef>

namespace zk {

void* allocate_plane_bytes(std::size_t bytes);
void free_plane_bytes(void* p, std::size_t bytes) noexcept;

}  // namespace zk

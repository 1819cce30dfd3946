#include "ui/kit/frame_schedule.hpp"

#include <imgui.h>

#include <functional>
#include <string_view>

namespace zk {
namespace {

std::uint64_t mix(std::uint64_t seed, std::uint64_t value) {
    return seed ^ (value + 0x9E3779B97F4A7C15ULL + (seed << 6) + (seed >> 2));
}

template <class T>
std::uint64_t bytes_digest(const ImVector<T>& v) {
    return std::hash<std::string_view>{}(
        std::string_view(reinterpret_cast<const char*>(v.Data), std::size_t(v.Size) * sizeof(T)));
}

}  // namespace

std::uint64_t draw_data_digest(const ImDrawData& data) {
    std::uint64_t d = mix(0, std::uint64_t(data.CmdListsCount));
    for (int i = 0; i < data.CmdListsCount; ++i) {
        const ImDrawList& list = *data.CmdLists[i];
        d = mix(d, bytes_digest(list.VtxBuffer));
        d = mix(d, bytes_digest(list.IdxBuffer));
        for (const ImDrawCmd& cmd : list.CmdBuffer) {
            d = mix(d, std::uint64_t(reinterpret_cast<std::uintptr_t>(cmd.TextureId)));
            d = mix(d, (std::uint64_t(cmd.ElemCount) << 32) | cmd.IdxOffset);
            d = mix(d, cmd.VtxOffset);
            for (float f : {cmd.ClipRect.x, cmd.ClipRect.y, cmd.ClipRect.z, cmd.ClipRect.w})
                d = mix(d, std::uint64_t(std::int64_t(f * 64)));
            d = mix(d, cmd.UserCallback ? 1 : 0);
        }
    }
    return d;
}

}  // namespace zk

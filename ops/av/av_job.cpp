// The frame of the job builder: number texts, the shared time, tempo, cut
// and graph helpers, and the pieces every branch uses.
#include "ops/av/av_job.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "ops/av/job_parts.hpp"
#include "platform/crash.hpp"
#include "platform/text.hpp"

namespace zk {

std::string num_text(double value) { return shortest_decimal(value); }
std::string num_text(float value) { return shortest_decimal(value); }

std::string fixed_text(double value, int decimals) { return fmt::format("{:.{}f}", value, decimals); }

std::string int_text(std::uint64_t value) { return std::to_string(value); }

std::string time_text(double seconds) {
    // Also turns -0 and not-a-number into 0.
    return fixed_text(0.0 < seconds ? seconds : 0.0, 3);
}

std::string times_text(std::span<const double> seconds) {
    std::string out;
    for (double t : seconds) {
        if (!out.empty()) out += ',';
        out += time_text(t);
    }
    return out;
}

EditResult<std::pair<double, double>> check_time_span(double start, std::optional<double> end,
                                                      std::optional<double> duration) {
    const double limit = duration.value_or(std::numeric_limits<double>::infinity());
    const double stop = end ? *end : duration.value_or(0.0);
    if (!(start >= 0.0 && start < limit))
        return std::unexpected(field_error(
            "from", fmt::format("{} s is outside the file ({} s long)", num_text(start), fixed_text(limit, 3))));
    if (!(stop > start && stop <= limit + 0.001))
        return std::unexpected(field_error(
            "to", fmt::format("{} s must be after `from` and within {} s", num_text(stop), fixed_text(limit, 3))));
    return std::pair{start, stop};
}

std::string atempo_chain(double factor) {
    std::string out;
    double x = factor;
    while (x > 2.0) {
        out += "atempo=2,";
        x /= 2.0;
    }
    while (x < 0.5) {
        out += "atempo=0.5,";
        x *= 2.0;
    }
    return out + "atempo=" + fixed_text(x, 4);
}

std::vector<double> equal_cut_points(double duration, std::uint32_t parts) {
    std::vector<double> points;
    for (std::uint32_t k = 1; parts >= 2 && k < parts; ++k) points.push_back(duration * k / parts);
    return points;
}

namespace {

std::uint32_t floor_even(std::uint32_t v) { return v & ~1u; }

// Up to the next even number, but never past `limit`.
std::uint32_t ceil_even_within(std::uint64_t v, std::uint32_t limit) {
    v += v & 1u;
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(v, limit));
}

std::string enable_text(const RedactBox& b) {
    return fmt::format("enable='between(t,{},{})'", fixed_text(b.from, 3), fixed_text(b.to, 3));
}

}  // namespace

std::string redact_graph(std::span<const RedactBox> boxes, bool blur, float blur_strength, Rgb color,
                         std::uint32_t picture_w, std::uint32_t picture_h) {
    if (!blur) {
        std::string chain;
        for (const auto& b : boxes) {
            if (!chain.empty()) chain += ',';
            chain += fmt::format("drawbox=x={}:y={}:w={}:h={}:color=0x{:02x}{:02x}{:02x}@1:t=fill:{}", b.x, b.y, b.w,
                                 b.h, color.r, color.g, color.b, enable_text(b));
        }
        return "[0:v]" + chain + "[v]";
    }
    std::string graph = fmt::format("[0:v]split={}[base]", boxes.size() + 1);
    for (std::size_t j = 0; j < boxes.size(); ++j) graph += fmt::format("[c{}]", j);
    graph += ';';
    std::string previous = "base";
    for (std::size_t j = 0; j < boxes.size(); ++j) {
        const RedactBox& b = boxes[j];
        // Crop and overlay both snap odd positions to the chroma grid; a box
        // widened to even edges covers every pixel it was asked to.
        const std::uint32_t x0 = floor_even(b.x), y0 = floor_even(b.y);
        const std::uint32_t x1 = ceil_even_within(std::uint64_t{b.x} + b.w, picture_w);
        const std::uint32_t y1 = ceil_even_within(std::uint64_t{b.y} + b.h, picture_h);
        const std::string out = j + 1 == boxes.size() ? "v" : fmt::format("o{}", j);
        graph += fmt::format("[c{0}]crop={1}:{2}:{3}:{4},gblur=sigma={5:.1f}[k{0}];", j, x1 - x0, y1 - y0, x0, y0,
                             blur_strength);
        graph += fmt::format("[{}][k{}]overlay={}:{}:{}[{}];", previous, j, x0, y0, enable_text(b), out);
        previous = out;
    }
    graph.pop_back();
    return graph;
}

std::string escape_chars(std::string_view text, std::string_view set) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (set.find(c) != std::string_view::npos) out += '\\';
        out += c;
    }
    return out;
}

std::string subtitle_path_text(const std::filesystem::path& path) {
    // Absolute, so the filter's own file opening never depends on the
    // current folder or reads a leading "name:" as a protocol.
    std::error_code ec;
    std::filesystem::path abs = std::filesystem::absolute(path, ec);
    const std::string text = (ec ? path : abs.lexically_normal()).string();
    return escape_chars(escape_chars(text, "\\':"), "\\'[],;");
}

EditResult<ToolJob> build_ffmpeg_job(const Edit& edit, std::span<const std::filesystem::path> inputs,
                                     const ProbeFacts& facts, std::span<const std::string> capabilities) {
    const JobInputs in{inputs, facts, capabilities};
    return std::visit(
        [&](const auto& record) -> EditResult<ToolJob> {
            if constexpr (requires { build_job(record, in); }) return build_job(record, in);
            else return std::unexpected(EditError::message(fmt::format("{} is not one job", edit_name(edit))));
        },
        edit);
}

// --- pieces shared by the branches ---

const MediaFacts& first_info(const JobInputs& in) {
    if (in.inputs.empty() || in.facts.infos.size() != in.inputs.size()) panic("every input of a job is probed");
    return in.facts.infos.front();
}

void append(ArgList& args, const ArgList& more) { args.insert(args.end(), more.begin(), more.end()); }

ToolJob make_ffmpeg_job(const JobInputs& in, ArgList args, std::string suffix, std::string ext,
                        std::optional<double> duration) {
    return compress_tool_job(in.inputs.front(), std::move(args), std::move(ext), ToolKind::FFmpeg, duration,
                             std::move(suffix));
}

}  // namespace zk

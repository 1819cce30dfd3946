#pragma once
// What the engine's tests share: actions by id, ffprobe's view of a result,
// the probed tools, lavfi fixtures and one action run on one file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/engine/run_one.hpp"
#include "core/tools/tools.hpp"
#include "tests/support/documents.hpp"
#include "tests/support/tools_cache.hpp"

namespace zk::test {

inline const Action& act(std::string_view id) {
    const Action* a = find_action(id);
    if (!a) std::abort();
    return *a;
}

// ffprobe's value of one stream field, e.g. "codec_name" or "width", of the
// first stream, or of the first `select` stream ("v:0").
inline std::string stream_field(const std::filesystem::path& file, const std::string& field,
                                const std::string& select = "") {
    std::vector<std::string> args = {"-v", "error"};
    if (!select.empty()) args.insert(args.end(), {"-select_streams", select});
    args.insert(args.end(), {"-show_entries", "stream=" + field, "-of", "default=noprint_wrappers=1:nokey=1", file.string()});
    std::string out = run_program("ffprobe", args).out;
    if (auto nl = out.find('\n'); nl != std::string::npos) out.resize(nl);
    return out;
}

class EngineTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { probed_ = new ToolInventory(probe_tools(test::shared_tools_cache())); }
    static void TearDownTestSuite() {
        delete probed_;
        probed_ = nullptr;
    }

    // FFmpeg and Ghostscript as found; LibreOffice and the worker only when a test sets them.
    static ToolInventory media_tools() {
        ToolInventory inv = *probed_;
        inv.libreoffice.reset();
        inv.office_worker.reset();
        return inv;
    }

    std::filesystem::path lavfi(const std::string& source, const std::string& name, std::vector<std::string> extra = {}) {
        std::vector<std::string> args = {"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i", source};
        args.insert(args.end(), extra.begin(), extra.end());
        args.push_back((dir / name).string());
        auto r = run_program(ffmpeg_program(), args);
        EXPECT_EQ(r.code, 0) << r.err;
        return dir / name;
    }

    EngineResult<std::vector<std::filesystem::path>> run(std::string_view id, const std::filesystem::path& input,
                                                         const ToolInventory& inv,
                                                         const std::filesystem::path& out_folder = {}) {
        return run_operation_on_file(act(id), std::span(&input, 1), out_folder.empty() ? dir.path() : out_folder,
                                     inv, cancel, progress);
    }

    static inline ToolInventory* probed_ = nullptr;
    TempDir dir;
    CancelFlag cancel{false};
    ProgressFn progress = [](const Progress&) {};
};

}  // namespace zk::test

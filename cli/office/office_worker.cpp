#include "cli/office/office_worker.hpp"

#include <fontconfig/fontconfig.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include <fmt/format.h>

#include "cli/office/office_convert.hpp"
#include "cli/office/worker_fonts.hpp"
#include "core/output/naming.hpp"
#include "platform/text.hpp"

namespace zk {

namespace {

using office::OfficeConvertError;
using office::OfficeFormat;

void print_err(std::string_view line) { std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data()); }

std::expected<OfficeFormat, OfficeConvertError> format_of(const std::filesystem::path& input) {
    const std::filesystem::path name = input.filename();
    const std::string ext_with_dot = name.extension().string();
    if (ext_with_dot.empty() || !is_valid_utf8(ext_with_dot))
        return std::unexpected(OfficeConvertError{OfficeConvertError::Kind::UnsupportedFormat, "no file extension"});
    const std::string ext = ext_with_dot.substr(1);
    std::string lower = ext;
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (lower == "docx") return OfficeFormat::Docx;
    if (lower == "pptx") return OfficeFormat::Pptx;
    if (lower == "xlsx") return OfficeFormat::Xlsx;
    return std::unexpected(OfficeConvertError{OfficeConvertError::Kind::UnsupportedFormat, ext});
}

bool covered_by_fontconfig(char32_t c) {
    FcPattern* pattern = FcPatternCreate();
    FcCharSet* set = FcCharSetCreate();
    FcCharSetAddChar(set, static_cast<FcChar32>(c));
    FcPatternAddCharSet(pattern, FC_CHARSET, set);
    FcObjectSet* objects = FcObjectSetBuild(FC_FILE, nullptr);
    FcFontSet* found = FcFontList(nullptr, pattern, objects);
    const bool covered = found && found->nfont > 0;
    if (found) FcFontSetDestroy(found);
    FcObjectSetDestroy(objects);
    FcCharSetDestroy(set);
    FcPatternDestroy(pattern);
    return covered;
}

}  // namespace

std::u32string characters_without_font(const std::u32string& characters) {
    std::u32string missing;
    for (char32_t c : characters)
        if (!covered_by_fontconfig(c)) missing += c;
    return missing;
}

int run_office_worker(const std::vector<std::string>& args) {
    if (args.size() < 2) {
        std::fputs("usage: --office-worker <input> <output> [characters]\n", stderr);
        return 2;
    }
    const std::filesystem::path input = args[0], output = args[1];
    const std::string characters = args.size() > 2 ? to_valid_utf8(args[2]) : std::string();
    const bool debug = std::getenv("ZENTARUKO_OFFICE_DEBUG") != nullptr;

    auto format = format_of(input);
    if (!format) {
        print_err(format.error().message());
        return 1;
    }
    auto bytes = read_file_bytes(input);
    if (!bytes) {
        print_err(OfficeConvertError{OfficeConvertError::Kind::Io, bytes.error().message()}.message());
        return 1;
    }

    office::ConvertOptions options;
    for (const auto& font : office::WORKER_FONTS()) options.fonts.push_back({font.bytes});
    options.default_family = "Noto Sans";
    options.source_path = input;
    auto converted = office::convert_office(std::move(*bytes), *format, options);
    if (!converted) {
        print_err(converted.error().message());
        return 1;
    }

    std::uint64_t left_out = 0;
    for (const office::Warning& w : converted->warnings) {
        if (debug) print_err(fmt::format("DEBUG {}", w.description()));
        if (w.kind == office::WarningKind::UnsupportedElement) ++left_out;
        if (w.kind == office::WarningKind::Skipped) {
            print_err(w.detail);
            return 1;
        }
    }

    if (auto written = write_file(output, converted->pdf); !written) {
        print_err(written.error().message());
        return 1;
    }

    std::string missing;
    if (!characters.empty())
        for (char32_t c : characters_without_font(decode_utf8(characters))) append_utf8(missing, c);
    if (!missing.empty()) std::fprintf(stdout, "no-font: %s\n", missing.c_str());
    if (left_out > 0) std::fprintf(stdout, "left-out: %llu\n", static_cast<unsigned long long>(left_out));
    return 0;
}

}  // namespace zk

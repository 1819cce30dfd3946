/*
 * Turns an office file into a PDF through a child converter, with a built-in layout behind it for
 * documents and spreadsheets. The input's ZIP parts are sampled first, which finds damaged parts,
 * notes whether there is visible text and picks one character per East Asian script for the
 * worker's command line. A worker that exits well still has its PDF opened and checked before its
 * report is read. A failure is kept in `earlier` while the built-in layout tries, and is the error
 * returned if that fails too. Cancellation seen while sampling or during the worker's run returns
 * at once, without the fallback.
 */
#include "core/office/office_worker_parent.hpp"

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <limits>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>

#include <fmt/format.h>

#include "core/document/document.hpp"
#include "core/office/office_child.hpp"
#include "core/xml/xml_reader.hpp"
#include "core/zip/zip_library.hpp"
#include "platform/io.hpp"
#include "platform/process/process.hpp"
#include "platform/text.hpp"

namespace zk {

namespace {

// The extra byte lets a part of exactly 32 MiB be read whole and judged as usual; from one byte
// more it counts as cut at the limit.
constexpr std::size_t SAMPLE_READ_LIMIT = 33'554'433;  // 32 MiB and one byte
constexpr std::size_t MESSAGE_LIMIT = 200;
constexpr std::chrono::milliseconds WORKER_POLL{20};
constexpr const char* WORKER_STOPPED = "the converter stopped on this file; it may be damaged";

// The entry "DIR/NAME" directly in DIR with an extension "xml" (any case).
bool direct_xml_entry(std::string_view entry, std::string_view dir, std::string_view& name) {
    if (!entry.starts_with(dir)) return false;
    // The name is set as soon as the folder matches, before the other tests, so callers use it
    // only after a true result.
    name = entry.substr(dir.size());
    if (name.find('/') != std::string_view::npos) return false;
    const auto dot = name.rfind('.');
    return dot != std::string_view::npos && ascii_lower(name.substr(dot + 1)) == "xml";
}

// Scans one part; true when it is sound.
bool scan_part(std::string_view bytes, bool hit_limit, ScriptSample& sample) {
    // A part that opens with a UTF-16 byte order mark passes as sound without being scanned,
    // because the rest of this function works on UTF-8. Its text adds nothing to the sample.
    if (bytes.size() >= 2 && ((bytes[0] == '\xFF' && bytes[1] == '\xFE') || (bytes[0] == '\xFE' && bytes[1] == '\xFF')))
        return true;
    std::string text = to_valid_utf8(bytes);
    const std::string_view doc = skip_utf8_bom(text);
    // Document parts nest deeply (tables in tables); depth alone never damages a part.
    xml::Reader reader(doc, std::numeric_limits<std::size_t>::max());
    std::size_t elements = 0;
    bool in_text = false;
    for (;;) {
        auto ev = reader.next();
        // A part cut at the read limit is bound to break off somewhere, so a parse error there is
        // no sign of damage. In a part read whole it is.
        if (!ev) return hit_limit;
        if (!*ev) break;
        const xml::Event& e = **ev;
        switch (e.kind) {
            case xml::EventKind::Start:
            case xml::EventKind::Empty: {
                ++elements;
                const auto colon = e.name.rfind(':');
                // Prefixes are dropped, so "w:t" in a document and "a:t" on a slide both match
                // "t"; "v" is a worksheet cell's value.
                const std::string_view local = colon == std::string_view::npos ? e.name : e.name.substr(colon + 1);
                // Only an end tag closes a text context; other tags inside it leave it open.
                if (e.kind == xml::EventKind::Start && (local == "t" || local == "v")) in_text = true;
                break;
            }
            case xml::EventKind::End: in_text = false; break;
            case xml::EventKind::Text:
                // CDATA is not document text in these parts.
                if (in_text && !e.cdata) note_script_characters(sample, e.text);
                break;
        }
    }
    // Reaching the end without an error is not enough: a part without elements, or one that leaves
    // elements open, is damaged too.
    return hit_limit || (reader.depth() == 0 && elements > 0);
}

// Counts code points instead of bytes, so the cut cannot fall inside a multi-byte character.
std::string cut_chars(std::string_view text, std::size_t max_chars) {
    const std::u32string cps = decode_utf8(text);
    std::string out;
    for (std::size_t i = 0; i < cps.size() && i < max_chars; ++i) append_utf8(out, cps[i]);
    return out;
}

// The last non-empty line, trimmed.
std::string last_line(std::string_view text) {
    std::string_view best;
    std::size_t start = 0;
    // The bound includes the end itself, so the empty piece after a final newline is visited as
    // well; being blank, it does not replace the line found before. "a\nfailed\n\n" gives
    // "failed".
    while (start <= text.size()) {
        const auto end = text.find('\n', start);
        const std::string_view line = trim_unicode_space(text.substr(start, end == std::string_view::npos ? text.npos : end - start));
        if (!line.empty()) best = line;
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return std::string(best);
}

// Returns nothing when the PDF is acceptable, otherwise the problem as text. qpdf reports
// unreadable files by throwing, and the catch turns that into such a text too.
std::optional<std::string> check_pdf(const std::filesystem::path& pdf_path, bool visible_text) {
    try {
        QPDF pdf;
        pdf.setSuppressWarnings(true);
        pdf.processFile(pdf_path.c_str());
        if (QPDFPageDocumentHelper(pdf).getAllPages().empty()) return std::string("the PDF has no pages");
        // A document without visible text may rightly have no font, so the search for one is left
        // out.
        if (!visible_text) return std::nullopt;
        // One font dictionary anywhere in the file is enough to accept it; whether each script has
        // a font is left to the worker's own report.
        for (auto& obj : pdf.getAllObjects())
            if (obj.isDictionary() && obj.getKey("/Type").isNameAndEquals("/Font")) return std::nullopt;
        return std::string("the PDF came out without its text: no usable font was found");
    } catch (const std::exception& e) {
        return fmt::format("the PDF is not readable: {}", e.what());
    }
}

// The error code overload keeps a missing file or a failed removal from throwing over the result
// the caller is about to return.
void delete_quietly(const std::filesystem::path& p) {
    std::error_code ec;
    std::filesystem::remove(p, ec);
}

}  // namespace

bool is_han(char32_t c) {
    return (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF) ||
           (c >= 0x20000 && c <= 0x2FA1F);
}
bool is_kana(char32_t c) { return (c >= 0x3041 && c <= 0x30FF) || (c >= 0x31F0 && c <= 0x31FF); }
bool is_hangul(char32_t c) {
    return (c >= 0x1100 && c <= 0x11FF) || (c >= 0x3130 && c <= 0x318F) || (c >= 0xAC00 && c <= 0xD7AF);
}

std::string ScriptSample::characters() const {
    std::string out;
    for (const auto& c : {han, kana, hangul})
        if (c) append_utf8(out, *c);
    return out;
}

void note_script_characters(ScriptSample& sample, std::string_view utf8_text) {
    // The sample builds up over several parts: the first character of each script stays, and
    // visible_text is not reset once set.
    for (char32_t c : decode_utf8(utf8_text)) {
        if (!is_unicode_space(c)) sample.visible_text = true;
        if (is_han(c) && !sample.han) sample.han = c;
        if (is_kana(c) && !sample.kana) sample.kana = c;
        if (is_hangul(c) && !sample.hangul) sample.hangul = c;
    }
}

bool is_sampled_part(std::string_view input_ext, std::string_view entry) {
    std::string_view name;
    if (input_ext == "docx") {
        if (!direct_xml_entry(entry, "word/", name)) return false;
        // Matching by prefix takes in numbered parts, such as "word/header2.xml".
        for (std::string_view start : {"document", "header", "footer", "footnotes", "endnotes"})
            if (name.starts_with(start)) return true;
        return false;
    }
    // "ppt/slides/slide3.xml" is sampled; "ppt/slides/_rels/slide3.xml.rels" is not, since it lies
    // one folder deeper.
    if (input_ext == "pptx") return direct_xml_entry(entry, "ppt/slides/", name) && name.starts_with("slide");
    if (input_ext == "xlsx") {
        if (entry == "xl/sharedStrings.xml") return true;
        return direct_xml_entry(entry, "xl/worksheets/", name) && name.starts_with("sheet");
    }
    return false;
}

DocumentSampling sample_document(const std::filesystem::path& input, const CancelFlag* cancel) {
    DocumentSampling result;
    // The assignment at the end of the condition is intended: seeing the flag also records the
    // cancellation in the result, which the loops and the caller then read.
    const auto stop = [&] { return cancel && cancel->load(std::memory_order_relaxed) && (result.cancelled = true); };
    const std::string ext = lower_extension(input);
    // Without the ZIP library, or with an archive that does not open, the result stays empty.
    // Nothing is called damaged, and the worker gets its try at the file.
    if (!zip_library()) return result;
    int err = 0;
    zip_t* archive = libzip().zip_open(input.c_str(), ZIP_RDONLY, &err);
    if (!archive) return result;
    const zip_int64_t count = libzip().zip_get_num_entries(archive, 0);
    std::string buffer;
    for (zip_int64_t i = 0; i < count && !stop(); ++i) {
        const char* raw_name = libzip().zip_get_name(archive, static_cast<zip_uint64_t>(i), 0);
        if (!raw_name || !is_sampled_part(ext, raw_name)) continue;
        zip_file_t* file = libzip().zip_fopen_index(archive, static_cast<zip_uint64_t>(i), 0);
        if (!file) continue;
        buffer.clear();
        bool read_error = false;
        char chunk[65536];
        while (buffer.size() < SAMPLE_READ_LIMIT && !stop()) {
            const zip_uint64_t want = std::min<zip_uint64_t>(sizeof chunk, SAMPLE_READ_LIMIT - buffer.size());
            const zip_int64_t n = libzip().zip_fread(file, chunk, want);
            if (n < 0) {
                read_error = true;
                break;
            }
            if (n == 0) break;
            buffer.append(chunk, static_cast<std::size_t>(n));
        }
        libzip().zip_fclose(file);
        if (result.cancelled) break;
        // A part read up to the limit is scanned that far and never called damaged.
        const bool hit_limit = buffer.size() >= SAMPLE_READ_LIMIT;
        const bool parsed = scan_part(buffer, hit_limit, result.sample);
        const bool sound = hit_limit || (!read_error && parsed);
        // The first damaged part in archive order is the one named in the error message.
        if (!sound && !result.damaged_part) result.damaged_part = raw_name;
    }
    libzip().zip_discard(archive);
    return result;
}

std::uint64_t office_time_limit_seconds(std::optional<std::uint64_t> size) {
    if (!size) return 120;
    // Two seconds for each full MiB on top of 120: 10 MiB gives 140 s. The bound is 240 MiB, where
    // 120 + 480 reaches the fixed 600 s, so the limit does not jump there.
    if (*size < 251'658'240ull) return 120 + 2 * (*size / 1'048'576ull);
    return 600;
}

std::vector<DocumentFinding> parse_worker_report(std::string_view out) {
    std::vector<DocumentFinding> findings;
    std::size_t start = 0;
    while (start < out.size()) {
        auto end = out.find('\n', start);
        std::string_view line = out.substr(start, end == std::string_view::npos ? out.npos : end - start);
        start = end == std::string_view::npos ? out.size() : end + 1;
        if (line.ends_with('\r')) line.remove_suffix(1);
        // Nine is the length of "no-font: "; a shorter line can hold neither prefix.
        if (line.size() < 9) continue;
        if (line.starts_with("no-font: ")) {
            bool han = false, kana = false, hangul = false;
            for (char32_t c : decode_utf8(line.substr(9))) {
                han |= is_han(c);
                kana |= is_kana(c);
                hangul |= is_hangul(c);
            }
            if (han || kana || hangul) findings.push_back(DocumentFinding::missing_fonts(han, kana, hangul));
        } else if (line.starts_with("left-out: ")) {
            std::string_view number = trim_unicode_space(line.substr(10));
            // from_chars takes no plus sign, so one is removed first. The number must also run to
            // the end of the line: "+3" gives 3, while "3 parts" and a value beyond 64 bits are
            // skipped.
            if (number.starts_with('+')) number.remove_prefix(1);
            std::uint64_t n = 0;
            if (number.empty() || number.front() < '0' || number.front() > '9') continue;
            auto [ptr, ec] = std::from_chars(number.data(), number.data() + number.size(), n);
            if (ec != std::errc() || ptr != number.data() + number.size()) continue;
            findings.push_back(DocumentFinding::parts_left_out(n));
        }
    }
    return findings;
}

EngineResult<std::vector<DocumentFinding>> office_to_pdf_in_worker(const std::filesystem::path& input,
                                                                    const std::filesystem::path& output,
                                                                    const ToolInventory& inventory,
                                                                    const CancelFlag& cancel,
                                                                    const OfficeWorkerOptions& options) {
    std::optional<EngineError> earlier;
    const auto worker_failed = [&](std::string message) { earlier = product_error(std::move(message)); };

    if (inventory.office_worker) {
        std::error_code size_ec;
        const auto size = std::filesystem::file_size(input, size_ec);
        const std::chrono::milliseconds limit =
            options.time_limit.value_or(std::chrono::seconds(office_time_limit_seconds(
                size_ec ? std::nullopt : std::optional<std::uint64_t>(size))));
        const DocumentSampling sampling = sample_document(input, &cancel);
        if (sampling.cancelled) {
            delete_quietly(output);
            return std::unexpected(EngineError::cancelled());
        }
        if (sampling.damaged_part) {
            // With a damaged part the worker is not started at all; the built-in layout is tried
            // next, and this message stands if it fails.
            worker_failed(fmt::format("the file is damaged: {} is cut short or overwritten", *sampling.damaged_part));
        } else {
            // Absolute paths: a name starting with "-" must stay a file name.
            std::error_code ec;
            ProcessSpec launch;
            launch.program = *inventory.office_worker;
            launch.args = {"--office-worker", std::filesystem::absolute(input, ec).string(),
                         std::filesystem::absolute(output, ec).string()};
            // The sampled characters, at most one per script, go along as one more argument;
            // without them the argument is left out instead of passed empty.
            if (const std::string chars = sampling.sample.characters(); !chars.empty()) launch.args.push_back(chars);
            launch.below_normal_priority = true;
            auto run = run_office_child(std::move(launch), limit, cancel, WORKER_POLL);
            if (!run) {
                worker_failed(run.error().message());
            } else if (run->end == ChildEnd::Cancelled) {
                delete_quietly(output);
                return std::unexpected(EngineError::cancelled());
            } else if (run->end == ChildEnd::WaitFailed) {
                earlier = EngineError::from_io(run->wait_error);
            } else if (run->end == ChildEnd::TimedOut) {
                const auto secs = std::chrono::duration_cast<std::chrono::seconds>(limit).count();
                worker_failed(fmt::format("the converter was stopped after {} s on this file; it may be damaged", secs));
            } else if (run->status.success()) {
                // An exit status of success still has to come with a PDF that opens, has pages
                // and, where the sample saw text, holds a font.
                if (auto problem = check_pdf(output, sampling.sample.visible_text)) {
                    worker_failed(std::move(*problem));
                } else {
                    return parse_worker_report(run->out);
                }
            } else if (run->status.signal == 0 && run->status.code == 1) {
                // With exit code 1 the last line of standard error is taken as the reason. Signals
                // and other codes get the fixed text.
                const std::string line = last_line(run->err);
                worker_failed(line.empty() ? std::string(WORKER_STOPPED) : cut_chars(line, MESSAGE_LIMIT));
            } else {
                worker_failed(WORKER_STOPPED);
            }
        }
    }

    // Whatever the worker left must go before the name can be created exclusively further down.
    delete_quietly(output);
    // Presentations end here, since the built-in layout is not tried for them. When no worker was
    // there to fail, the error names LibreOffice as the tool not found.
    if (input_kind_of(input) == InputKind::Presentation) {
        if (earlier) return std::unexpected(*earlier);
        return std::unexpected(EngineError::tool_not_found(std::string(tool_display_name(ToolKind::LibreOffice))));
    }
    // The work name is taken afresh, exclusively, so nothing planted in the
    // meantime can redirect the built-in writer.
    if (auto reserved = create_new_file(output, 0644); !reserved) {
        if (earlier) return std::unexpected(*earlier);
        return std::unexpected(EngineError::from_io(reserved.error()));
    }
    if (auto built = convert_document(input, output, DocumentTarget::Pdf); !built) {
        // The file reserved above would otherwise stay behind, empty or half written.
        delete_quietly(output);
        if (earlier) return std::unexpected(*earlier);
        return std::unexpected(product_error(built.error()));
    }
    return std::vector<DocumentFinding>{};
}

}  // namespace zk

/*
 * Redacts pages by rendering them with Ghostscript, painting the areas over the pixels and putting
 * the resulting picture in place of the page object. redact_pdf_pages checks the parameters and
 * gathers the areas by page; rasterize_and_rebuild collects the targets, calls render_and_replace,
 * then gives the document a bare catalog and writes it. Rendering, painting and replacing overlap
 * on several threads, but the document itself is changed only by the calling thread.
 * pdf_page_picture uses the same command line and outcome check for a single unpainted page.
 */
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <deque>
#include <future>
#include <set>
#include <string>
#include <thread>

#include <fmt/format.h>
#include <zlib.h>

#include "codec/codec.hpp"
#include "codec/zlib_strips.hpp"
#include "core/output/naming.hpp"
#include "core/runner/runner.hpp"
#include "ops/edit/edit_env.hpp"
#include "ops/pdf_edits/pdf_edits.hpp"
#include "ops/picture_input/picture_input.hpp"
#include "platform/text.hpp"
#include "platform/try.hpp"

namespace zk {

namespace fs = std::filesystem;
using QOH = QPDFObjectHandle;

namespace {

constexpr std::string_view GHOSTSCRIPT = "Ghostscript";

// A page that becomes a picture, as gathered before Ghostscript runs.
struct Target {
    // Counted from 0, while Ghostscript's page list and the messages count from 1.
    std::size_t index = 0;
    QPDFObjGen id;
    float width = 0;   // as shown
    float height = 0;
    // Noted before the page object is overwritten, so that the new page can point back to the same
    // node of the page tree.
    QOH parent;
    // Points into RedactionWork's map, which must outlive the target and stay unchanged meanwhile.
    const std::vector<PageArea>* areas = nullptr;
};

// Pages that are missing or do not decode on a disk with no room left: the
// disk, whatever else was said. Otherwise the last line of Ghostscript's
// error output, or "no pages".
EngineError ghostscript_failure(std::string_view err, const fs::path* pages_folder = nullptr) {
    if (pages_folder && disk_nearly_full(*pages_folder)) return disk_full_error();
    std::string text = utf8_lossy(err);
    // One line ending is taken off first, or the last line would come out empty: "a\nb\r\n" gives
    // "b".
    if (text.ends_with('\n')) text.pop_back();
    if (text.ends_with('\r')) text.pop_back();
    const std::size_t nl = text.rfind('\n');
    std::string line = nl == std::string::npos ? text : text.substr(nl + 1);
    if (line.empty()) line = "no pages";
    return EngineError::tool_failed(std::string(GHOSTSCRIPT), line);
}

std::uint32_t pixel_bound(double v, std::uint32_t size) {
    // Written as a negation so that NaN gives 0 as well. Both tests come before the cast, which is
    // undefined for a double outside the integer's range.
    if (!(v > 0)) return 0;
    if (v >= size) return size;
    return static_cast<std::uint32_t>(v);
}

// Paints the areas onto the RGB picture of a page of W x H points.
void paint_areas(Picture& picture, const std::vector<PageArea>& areas, float page_w, float page_h,
                 const std::array<std::uint8_t, 3>& paint) {
    const double wp = picture.width, hp = picture.height, W = page_w, H = page_h;
    for (const auto& a : areas) {
        // Starts are rounded down and ends up, so a pixel only partly covered is painted too. On a
        // page 612 points wide rendered 1700 pixels wide, x 10 and w 20 give 27.8 and 83.3, hence
        // pixels 27 to 83. `y` is not flipped: it grows with the row number, unlike PDF's own
        // upward axis.
        const std::uint32_t y0 = pixel_bound(std::floor(a.y * hp / H), picture.height);
        const std::uint32_t y1 = pixel_bound(std::ceil((a.y + a.h) * hp / H), picture.height);
        const std::uint32_t x0 = pixel_bound(std::floor(a.x * wp / W), picture.width);
        const std::uint32_t x1 = pixel_bound(std::ceil((a.x + a.w) * wp / W), picture.width);
        for (std::uint32_t y = y0; y < y1; ++y) {
            // Steps three bytes a pixel, so the picture must already be in the RGB layout.
            std::uint8_t* px = picture.row(y) + std::size_t{x0} * 3;
            for (std::uint32_t x = x0; x < x1; ++x, px += 3) std::copy(paint.begin(), paint.end(), px);
        }
    }
}

// The RGB rows, Flate-compressed (strips on several threads).
EngineResult<std::string> flate_rows(const Picture& rgb, std::size_t page_number) {
    std::string out;
    // The rows are handed over as plain RGB bytes without a PNG filter byte in front, which
    // matches the null decode parameters set in replace_page.
    const int rc = codec_detail::deflate_rows(out, rgb.height, rgb.row_bytes(), 6, [&](std::uint32_t) {
        return [&](std::uint32_t y) { return std::span<const std::uint8_t>(rgb.row(y), rgb.row_bytes()); };
    });
    if (rc != Z_OK) return std::unexpected(product_error(fmt::format("page {}: {}", page_number, zError(rc))));
    return out;
}

// Points every reference to one of `gone` at null, in everything reachable
// from `start`.
void cut_references(QOH start, const std::set<QPDFObjGen>& gone) {
    // Uses a list of pending objects instead of recursion, so deeply nested files do not use up
    // the stack. `seen` ends the loops that PDF objects form, such as a page and its /Parent. An
    // object in `gone` is cut off before it is visited, so whatever is reached only through it is
    // not walked.
    std::set<QPDFObjGen> seen;
    std::vector<QOH> pending{start};
    auto is_gone = [&](QOH v) { return v.isIndirect() && gone.contains(v.getObjGen()); };
    auto visit = [&](QOH v) {
        // Only indirect objects have a number to remember. Direct ones are walked as part of the
        // object that holds them.
        if (v.isIndirect() && !seen.insert(v.getObjGen()).second) return;
        if (v.isArray() || v.isDictionary() || v.isStream()) pending.push_back(v);
    };
    while (!pending.empty()) {
        QOH obj = pending.back();
        pending.pop_back();
        // References sit in the stream's dictionary; its data is not looked into.
        if (obj.isStream()) obj = obj.getDict();
        if (obj.isArray()) {
            const int n = obj.getArrayNItems();
            for (int i = 0; i < n; ++i) {
                QOH item = obj.getArrayItem(i);
                // Null keeps the other items at their positions, which removing the item would
                // shift.
                if (is_gone(item)) obj.setArrayItem(i, QOH::newNull());
                else visit(item);
            }
        } else if (obj.isDictionary()) {
            // getKeys returns a set of its own, so replacing keys inside the loop does not disturb
            // the iteration.
            for (const auto& key : obj.getKeys()) {
                QOH item = obj.getKey(key);
                if (is_gone(item)) obj.replaceKey(key, QOH::newNull());
                else visit(item);
            }
        }
    }
}

QOH real_number(float v) { return QOH::newReal(shortest_decimal(v)); }

// Ghostscript's command line: every page of the list ("1,4,7") in one run
// into the folder, numbered from 1 in page order.
std::vector<std::string> ghostscript_args(const std::string& input, const fs::path& folder, const std::string& list,
                                          std::uint32_t dpi) {
    // -dNOPAUSE and -dBATCH let the run end without waiting for input, -dSAFER restricts the file
    // access of the document's code, and png16m writes 24-bit RGB. The %05d counts the pictures
    // written, not the document's pages: for the list "4,7" page 4 is p00001.png and page 7 is
    // p00002.png.
    return {
        "-q",
        "-dNOPAUSE",
        "-dBATCH",
        "-dSAFER",
        "-dUseCropBox",
        "-sDEVICE=png16m",
        fmt::format("-r{}", dpi),
        "-dTextAlphaBits=4",
        "-dGraphicsAlphaBits=4",
        "-sOutputFile=" + (folder / "p%05d.png").native(),
        "-sPageList=" + list,
        input,
    };
}

// How the run ended: its error output after a clean exit, else the failure.
EngineResult<std::string> run_outcome(IoResult<CapturedRun> run, std::chrono::milliseconds limit) {
    // The checks go from the surest cause to the vaguest: a run that failed to start or be read, a
    // cancel, a timeout, a full disk, then the exit status. `limit` serves only the timeout
    // message.
    if (!run) return std::unexpected(EngineError::from_io(run.error()));
    switch (run->end) {
    case CaptureEnd::Cancelled: return std::unexpected(EngineError::cancelled());
    case CaptureEnd::TimedOut:
        return std::unexpected(EngineError::tool_failed(
            std::string(GHOSTSCRIPT), fmt::format("stopped after {} s on this file; it may be damaged",
                                                  std::chrono::duration_cast<std::chrono::seconds>(limit).count())));
    case CaptureEnd::Exited: break;
    default: return std::unexpected(ghostscript_failure(run->err));
    }
    // Its exit code says nothing of its writes; pages cut short by a full
    // disk may still decode.
    if (tool_says_disk_full(ToolKind::Ghostscript, run->out) || tool_says_disk_full(ToolKind::Ghostscript, run->err))
        return std::unexpected(disk_full_error());
    if (!run->status.success()) return std::unexpected(ghostscript_failure(run->err));
    // The text is still of use after success: callers quote its last line when a page turns out to
    // be missing or unreadable.
    return std::move(run->err);
}

// A page's picture as the image object holds it.
struct PageImage {
    // In pixels, whereas Target's width and height are in points.
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::string flate;  // RGB rows, Flate-compressed
};

// Ghostscript's picture of the page, painted over; none when it does not
// decode. The file is removed once read.
std::optional<EngineResult<PageImage>> paint_page(const fs::path& file, const Target& t,
                                                  const std::array<std::uint8_t, 3>& paint) {
    // Three results are possible: no value when the file does not decode, an error when
    // compression fails, and otherwise the finished image. The caller needs the first two apart
    // because they are reported differently.
    auto loaded = load_oriented_picture(file);
    std::error_code ec;
    // Done whether or not the picture decoded, so finished pages do not pile up on the disk. A
    // failed removal is ignored through `ec`.
    fs::remove(file, ec);
    if (!loaded) return std::nullopt;
    // The conversion has to precede the painting, which writes three bytes for each pixel.
    Picture picture = convert_layout(std::move(loaded->picture), 3);
    paint_areas(picture, *t.areas, t.width, t.height, paint);
    auto data = TRY(flate_rows(picture, t.index + 1));
    return PageImage{picture.width, picture.height, std::move(data)};
}

// The page object, under its own number, becomes the picture alone.
EngineResult<void> replace_page(QPDF& doc, const Target& t, const PageImage& image) {
    // qpdf reports faults by throwing; they are caught here and become an error that names the
    // page.
    try {
        QOH picture = QOH::newStream(&doc);
        // The bytes are already deflated, so the filter is only declared here and nothing is
        // compressed again.
        picture.replaceStreamData(image.flate, QOH::newName("/FlateDecode"), QOH::newNull());
        // Written as it is: the writer would inflate it and deflate it again.
        picture.setFilterOnWrite(false);
        QOH dict = picture.getDict();
        dict.replaceKey("/Type", QOH::newName("/XObject"));
        dict.replaceKey("/Subtype", QOH::newName("/Image"));
        dict.replaceKey("/Width", QOH::newInteger(image.width));
        dict.replaceKey("/Height", QOH::newInteger(image.height));
        dict.replaceKey("/ColorSpace", QOH::newName("/DeviceRGB"));
        dict.replaceKey("/BitsPerComponent", QOH::newInteger(8));
        // An image fills a unit square, which the matrix stretches to the page: "612 0 0 792 0 0
        // cm" for a page of 612 by 792 points. The name /Picture must match the key under
        // /Resources below.
        QOH content = QOH::newStream(&doc, fmt::format("q {} 0 0 {} 0 0 cm /Picture Do Q",
                                                       shortest_decimal(t.width), shortest_decimal(t.height)));
        auto box = [&] {
            return QOH::newArray({QOH::newInteger(0), QOH::newInteger(0), real_number(t.width), real_number(t.height)});
        };
        // Keeping the object number means the page tree's reference to this page stays valid. The
        // dictionary is built anew, so the old contents, resources and annotations are not carried
        // over. /Rotate and both boxes are written out because a page without them would inherit
        // its parent's values, and the width and height already allow for the rotation.
        doc.replaceObject(t.id, QOH::newDictionary({
                                    {"/Type", QOH::newName("/Page")},
                                    {"/Parent", t.parent},
                                    {"/MediaBox", box()},
                                    {"/CropBox", box()},
                                    {"/Rotate", QOH::newInteger(0)},
                                    {"/Contents", content},
                                    {"/Resources", QOH::newDictionary({{"/XObject", QOH::newDictionary(
                                                                                        {{"/Picture", picture}})}})},
                                }));
        return {};
    } catch (const std::exception& e) {
        return std::unexpected(product_error(fmt::format("page {}: {}", t.index + 1, pdf_error_text(e))));
    }
}

// Runs Ghostscript once for all the pages. A picture is complete once
// Ghostscript has begun the next one (or has ended); it is then painted and
// compressed on a thread of its own, a few pages at a time, so that this
// work overlaps the rendering. The pages are replaced in page order.
EngineResult<void> render_and_replace(QPDF& doc, const fs::path& program, const ToolNames& names,
                                      const fs::path& folder, const std::vector<Target>& targets,
                                      const RedactionWork& work, std::chrono::milliseconds limit,
                                      const CancelFlag& cancel) {
    // Bounds how many pages are queued for painting, and with it how many decoded pictures are in
    // memory at once.
    constexpr std::size_t IN_FLIGHT = 3;
    using Painted = std::optional<EngineResult<PageImage>>;
    auto file = [&](std::size_t number) { return folder / fmt::format("p{:05}.png", number); };
    auto present = [&](std::size_t number) {
        std::error_code ec;
        return fs::exists(file(number), ec);
    };
    // Separate from `cancel`, so that a failure on this side can stop Ghostscript too.
    CancelFlag halt{false};
    // Written by the thread below and read only after the block has ended and joined it, so it
    // needs no lock.
    std::optional<IoResult<CapturedRun>> run;
    std::atomic<bool> ended{false};
    std::deque<std::future<Painted>> painting;
    // Targets before `done` are replaced and those from `done` up to `started` are in `painting`,
    // oldest first. The front of the queue therefore always belongs to targets[done].
    std::size_t started = 0, done = 0;
    std::optional<EngineError> failure;
    bool undecodable = false;
    {
        // Waits for Ghostscript, so the child's parent-death signal stays
        // with a thread that lives as long as the child.
        std::jthread ghostscript([&] {
            ToolCapture limits;
            limits.timeout = limit;
            std::string list;
            // Must follow the order of `targets`, which is ascending by page, because picture k is
            // taken to be targets[k - 1]. Indices 0, 3 and 6 give "1,4,7", and p00002.png is then
            // page 4.
            for (const auto& t : targets) list += fmt::format("{}{}", list.empty() ? "" : ",", t.index + 1);
            run = capture_tool(program, ghostscript_args(names.inputs()[0].native(), names.output(), list, work.dpi),
                               halt, limits);
            // Set after `run` is stored and the child has finished, so once this is seen no
            // further picture will appear.
            ended = true;
        });
        while (done < targets.size()) {
            if (cancel.load()) {
                halt = true;
                break;
            }
            // Read before the files are looked for. If it is already true, a picture not found
            // below will not come later; read afterwards, it could condemn a page written in
            // between.
            const bool over = ended.load();
            bool progressed = false;
            if (!painting.empty() &&
                painting.front().wait_for(std::chrono::seconds(0)) != std::future_status::timeout) {
                Painted image;
                try {
                    // get() throws again whatever paint_page threw, such as a failed allocation.
                    // It is turned into an error for this page instead of leaving the loop past
                    // the code that stops Ghostscript.
                    image = painting.front().get();
                } catch (const std::exception& e) {
                    image = std::unexpected(
                        product_error(fmt::format("page {}: {}", targets[done].index + 1, e.what())));
                }
                painting.pop_front();
                if (!image) {
                    // Ghostscript is not halted here, because its own outcome, a full disk for
                    // instance, may explain the bad picture and is examined after the join.
                    undecodable = true;
                    break;
                }
                auto replaced = *image ? replace_page(doc, targets[done], **image)
                                       : EngineResult<void>(std::unexpected(image->error()));
                if (!replaced) {
                    failure = replaced.error();
                    // Here the cause is known already, so there is no point in letting Ghostscript
                    // render the remaining pages.
                    halt = true;
                    break;
                }
                ++done;
                progressed = true;
            }
            // With `started` at 0, p00001.png is taken once p00002.png exists. The last picture
            // has no successor and so waits for the run to end.
            if (started < targets.size() && painting.size() < IN_FLIGHT && (over || present(started + 2))) {
                if (!present(started + 1)) break;  // Ghostscript ended without this page
                // Run on the spot when no thread can be had.
                painting.push_back(std::async(std::launch::async | std::launch::deferred, paint_page,
                                              file(started + 1), std::cref(targets[started]), std::cref(work.paint)));
                ++started;
                progressed = true;
            }
            // Sleeps only when the round neither replaced a page nor started one, to avoid
            // spinning while Ghostscript works.
            if (!progressed) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // Pictures still being painted are waited for before the folder goes.
        for (auto& f : painting)
            if (f.wait_for(std::chrono::seconds(0)) == std::future_status::timeout) f.wait();
    }
    // The order matters: both a cancel and a failure set `halt`, after which the run itself may
    // report only that it was cancelled. The real cause is therefore returned before the run's
    // outcome is looked at.
    if (cancel.load()) return std::unexpected(EngineError::cancelled());
    if (failure) return std::unexpected(*failure);
    // The thread has been joined, so `run` holds a value. A fault of the run takes precedence over
    // missing or undecodable pages, which are often just its consequence.
    auto outcome = TRY(run_outcome(std::move(*run), limit));
    if (undecodable || done < targets.size()) return std::unexpected(ghostscript_failure(outcome, &folder));
    return {};
}

}  // namespace

// Checks the parameters against the loaded document before any rendering starts, then passes the
// document on to be changed and written. One budget covers the page lists of all areas together.
EditResult<fs::path> redact_pdf_pages(const PdfRedact& params, const fs::path& input, const fs::path& out_folder,
                                      const ToolInventory& tools, const CancelFlag& cancel) {
    auto pdf = load_pdf_pages(input);
    if (!pdf) return std::unexpected(edit_error_from_engine(pdf.error()));
    if (auto pages = checked_page_ids(*pdf->doc, input); !pages) return std::unexpected(edit_error_from_engine(pages.error()));
    const std::vector<PageSize> sizes = page_sizes_of(*pdf);
    const std::size_t n = sizes.size();

    if (params.areas.empty()) return std::unexpected(field_error("areas", "give at least one area"));
    if (params.dpi < 72 || params.dpi > 600)
        return std::unexpected(field_error("dpi", fmt::format("{}: use 72 to 600", params.dpi)));
    const auto color = TRY(parse_color(params.color, "color"));
    if (color.a != 255)
        return std::unexpected(field_error("color", "must not be see-through: what is under it would still show"));

    RedactionWork work;
    work.paint = {color.r, color.g, color.b};
    work.dpi = params.dpi;
    std::size_t budget = page_list_budget(n);
    for (const auto& area : params.areas) {
        std::vector<PageEntry> pages;
        // No pages means every page, which counts against the budget too.
        const bool every_page = trim_unicode_space(area.pages).empty();
        // "-" is a range open at both ends and thus names every page. In a document without pages
        // it would be an error, so a blank list is not parsed there.
        if (!every_page || n > 0) {
            pages = TRY(parse_page_list("areas", every_page ? std::string_view("-") : area.pages, n, false, budget));
        }
        for (const auto& e : pages) {
            const double W = sizes[e.page].width, H = sizes[e.page].height;
            // The far edges get half a point of slack for rounded page sizes: a page 595.28 wide
            // accepts an area ending at 595.78, and pixel_bound clips the excess. A NaN fails
            // these comparisons and is refused.
            const bool fits = area.x >= 0 && area.y >= 0 && area.w > 0 && area.h > 0 && area.x + area.w <= W + 0.5 &&
                              area.y + area.h <= H + 0.5;
            if (!fits)
                return std::unexpected(field_error(
                    "areas", fmt::format("{},{},{},{} must fit on page {} ({} x {})", shortest_decimal(area.x),
                                         shortest_decimal(area.y), shortest_decimal(area.w), shortest_decimal(area.h),
                                         e.page + 1, shortest_decimal(sizes[e.page].width),
                                         shortest_decimal(sizes[e.page].height))));
            // Grouping by page lets a page named by several areas be rendered once and painted
            // with all of them.
            work.areas_by_page[e.page].push_back(area);
        }
    }

    auto made = rasterize_and_rebuild(std::move(*pdf), out_folder, work, tools, cancel);
    if (!made) return std::unexpected(edit_error_from_engine(made.error()));
    return *made;
}

// Works on the loaded document in place, in an order that counts: page details are noted while the
// old objects still exist, the pages are replaced, the catalog is stripped, and only then is the
// file written. Ghostscript is looked up first, so a missing tool is reported before any output is
// begun.
EngineResult<fs::path> rasterize_and_rebuild(LoadedPdf pdf, const fs::path& out_folder, const RedactionWork& work,
                                             const ToolInventory& tools, const CancelFlag& cancel) {
    auto program = tool_path(tools, ToolKind::Ghostscript);
    if (!program) return std::unexpected(EngineError::tool_not_found(std::string(GHOSTSCRIPT)));

    return produce_output(out_folder, file_stem_or_file(pdf.path), " (redacted)", "pdf",
                          [&](const fs::path& work_file) -> EngineResult<void> {
        QPDF& doc = *pdf.doc;
        std::vector<Target> targets;
        std::set<QPDFObjGen> old_annots;
        // The map yields its keys in ascending order, which render_and_replace relies on when it
        // matches pictures to targets.
        for (const auto& [index, areas] : work.areas_by_page) {
            const std::size_t n = index + 1;
            if (index >= pdf.pages.size()) return std::unexpected(product_error(fmt::format("no page {}", n)));
            Target t;
            t.index = index;
            t.id = pdf.pages[index];
            t.areas = &areas;
            // Size and rotation may be set on a parent node, hence the dictionary with inherited
            // values. /Parent and /Annots are read from the page object itself further down.
            QOH dict = page_dict_inherited(doc, t.id);
            auto [w, h] = page_size(dict);
            // A page of 612 by 792 points turned by 90 or 270 degrees is shown as 792 by 612, the
            // frame in which the areas are given.
            if (page_rotation(dict) % 180 != 0) std::swap(w, h);
            t.width = w;
            t.height = h;
            try {
                QOH page = doc.getObject(t.id);
                t.parent = page.getKey("/Parent");
                // Collected now because replace_page discards the list. Only indirect annotations
                // matter, as a direct one cannot be referred to from elsewhere.
                if (QOH annots = page.getKey("/Annots"); annots.isArray())
                    for (auto& a : annots.getArrayAsVector())
                        if (a.isIndirect()) old_annots.insert(a.getObjGen());
            } catch (const std::exception& e) {
                return std::unexpected(product_error(fmt::format("page {}: {}", n, pdf_error_text(e))));
            }
            targets.push_back(std::move(t));
        }
        if (cancel.load()) return std::unexpected(EngineError::cancelled());

        if (!targets.empty()) {
            std::error_code ec;
            // A bare input name has the empty folder, the current one, which
            // the library refuses to make absolute.
            const fs::path where = fs::absolute(out_folder.empty() ? fs::path(".") : out_folder, ec).lexically_normal();
            if (ec) return std::unexpected(EngineError::from_io(IoError::from_code(ec)));
            auto folder = create_work_dir(where);
            if (!folder) return std::unexpected(EngineError::from_io(folder.error()));
            TempPaths temps;
            temps.add(*folder);
            // The allowance grows with the number of redacted pages, not with the document: five
            // of them get 60 + 600 = 660 seconds.
            const std::chrono::milliseconds limit =
                work.time_limit.count() > 0
                    ? work.time_limit
                    : std::chrono::seconds(60 + 120 * static_cast<long long>(targets.size()));
            // Ghostscript gets names of our own, whatever the PDF and the folders are called.
            auto names = TRY(ToolNames::make(ToolKind::Ghostscript, std::span(&pdf.path, 1), *folder));
            if (auto made = render_and_replace(doc, *program, names, *folder, targets, work, limit, cancel); !made)
                return made;
        }

        try {
            QOH old_catalog = doc.getRoot();
            QOH tree = old_catalog.getKey("/Pages");
            if (tree.isNull())
                return std::unexpected(product_error(fmt::format("{}: the catalog has no page tree", pdf.path.string())));
            QOH trailer = doc.getTrailer();
            // The new catalog keeps nothing but the page tree, so outlines, form definitions,
            // embedded files and metadata that hung from the old one are no longer reached through
            // it. These could repeat what was painted over.
            trailer.replaceKey("/Root", doc.makeIndirectObject(QOH::newDictionary(
                                            {{"/Type", QOH::newName("/Catalog")}, {"/Pages", tree}})));
            // /Info holds the title, author and similar entries, which are not part of any page
            // and would otherwise survive the redaction.
            trailer.removeKey("/Info");
            trailer.removeKey("/Encrypt");
            // The annotations of a redacted page go with it, even where a
            // reply, a popup or a form field on another page still leads
            // to them.
            if (!old_annots.empty()) cut_references(trailer, old_annots);
        } catch (const std::exception& e) {
            return std::unexpected(product_error(fmt::format("{}: {}", pdf.path.string(), pdf_error_text(e))));
        }
        return write_pdf(doc, work_file, true);
    });
}

// Renders into a private temporary folder, as there is no output folder here. `cancel` goes
// straight to the run, since no other failure has to stop it midway.
EngineResult<Picture> pdf_page_picture(const fs::path& input, std::size_t page, std::uint32_t dpi,
                                       const ToolInventory& tools, const CancelFlag& cancel) {
    auto program = tool_path(tools, ToolKind::Ghostscript);
    if (!program) return std::unexpected(EngineError::tool_not_found(std::string(GHOSTSCRIPT)));
    auto pdf = TRY(load_pdf_pages(input));
    if (page >= pdf.pages.size()) return std::unexpected(product_error(fmt::format("no page {}", page + 1)));
    auto folder = create_private_temp_dir("page");
    if (!folder) return std::unexpected(EngineError::from_io(folder.error()));
    TempPaths temps;
    temps.add(*folder);
    auto names = TRY(ToolNames::make(ToolKind::Ghostscript, std::span(&pdf.path, 1), *folder));
    ToolCapture limits;
    // The same allowance that redaction gives a single page, 180 seconds.
    limits.timeout = std::chrono::seconds(60 + 120);
    const auto args = ghostscript_args(names.inputs()[0].native(), names.output(), std::to_string(page + 1), dpi);
    auto outcome = TRY(run_outcome(capture_tool(*program, args, cancel, limits), limits.timeout));
    // The list holds one page, so its picture is number 1 whichever page was asked for.
    auto loaded = load_oriented_picture(*folder / "p00001.png");
    // A clean exit does not prove that a picture was written. The folder is passed along so that a
    // full disk is named ahead of Ghostscript's last line.
    if (!loaded) return std::unexpected(ghostscript_failure(outcome, &*folder));
    return convert_layout(std::move(loaded->picture), 3);
}

}  // namespace zk

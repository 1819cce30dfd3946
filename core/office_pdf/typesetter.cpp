// Typesetting a whole document: its sections and fixed pages drawn on one
// surface, or a long one cut into parts drawn at once on their own threads
// and joined. The typesetter itself is in typesetter_internal.hpp.
#include "core/office_pdf/typesetter.hpp"
#include "core/text_shaping/pango_text.hpp"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>

#include "core/office_pdf/typesetter_internal.hpp"
#include "core/pdf/pdf_pages.hpp"

namespace zk::office {

namespace {

using typeset::discard;
using typeset::Place;
using typeset::Typesetter;

cairo_status_t append_to_string(void* closure, const unsigned char* data, unsigned int length) {
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
}

}  // namespace

namespace {

// Whether a run of the sections' text, headers or footers (in tables'
// cells too) is one that `picked` picks.
bool any_run(const std::vector<Block>& blocks, bool (*picked)(const Run&)) {
    for (const Block& b : blocks) {
        if (const auto* p = std::get_if<Paragraph>(&b.item); p && std::any_of(p->runs.begin(), p->runs.end(), picked))
            return true;
        if (const auto* t = std::get_if<Table>(&b.item))
            for (const TableRow& r : t->rows)
                for (const TableCell& c : r.cells)
                    if (any_run(c.blocks, picked)) return true;
    }
    return false;
}

bool any_run(const Document& doc, bool (*picked)(const Run&)) {
    return std::any_of(doc.sections.begin(), doc.sections.end(), [&](const Section& s) {
        return any_run(s.body, picked) || any_run(s.header, picked) || any_run(s.footer, picked) ||
               any_run(s.first_header, picked) || any_run(s.first_footer, picked);
    });
}

// The number of pages from `from` to `to`, from a run that lays the text out without drawing it.
int count_pages(const Document& doc, const TypesetOptions& options, Place from, Place to, unsigned font_set = 0) {
    cairo_surface_t* surface = text_stack().cairo_pdf_surface_create_for_stream(discard, nullptr, 595.28, 841.89);
    cairo_t* cr = text_stack().cairo_create(surface);
    int pages = 0;
    {
        Typesetter ts(cr, options, doc.line_gaps, true, 0, font_set);
        ts.gaps_above(doc.gaps_above);
        ts.sections(doc.sections, from, to);
        pages = ts.pages() + (to.section >= doc.sections.size() ? static_cast<int>(doc.pages.size()) : 0);
    }
    text_stack().cairo_destroy(cr);
    text_stack().cairo_surface_destroy(surface);
    return pages;
}

// The PDF of the pages from `from` to `to`, which follow `before` pages.
std::expected<std::string, std::string> draw_pages(const Document& doc, const TypesetOptions& options, Place from,
                                                   Place to, int before, int total, unsigned font_set = 0) {
    std::string out;
    cairo_surface_t* surface = text_stack().cairo_pdf_surface_create_for_stream(append_to_string, &out, 595.28, 841.89);
    text_stack().cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_CREATOR, "Zentaruko");
    cairo_t* cr = text_stack().cairo_create(surface);
    {
        Typesetter ts(cr, options, doc.line_gaps, false, total, font_set);
        ts.gaps_above(doc.gaps_above);
        ts.follow_pages(before);
        ts.sections(doc.sections, from, to);
        if (to.section >= doc.sections.size()) ts.fixed_pages(doc.pages);
    }
    const cairo_status_t status = text_stack().cairo_status(cr);
    text_stack().cairo_destroy(cr);
    text_stack().cairo_surface_finish(surface);
    const cairo_status_t surface_status = text_stack().cairo_surface_status(surface);
    text_stack().cairo_surface_destroy(surface);
    if (status != CAIRO_STATUS_SUCCESS) return std::unexpected(std::string(text_stack().cairo_status_to_string(status)));
    if (surface_status != CAIRO_STATUS_SUCCESS)
        return std::unexpected(std::string(text_stack().cairo_status_to_string(surface_status)));
    return out;
}

// Pages of a part drawn apart: fewer would cost more in fonts embedded
// once per part and in starting their threads than they save.
constexpr size_t LEAST_PART_PAGES = 24;
constexpr unsigned MOST_THREADS = 8;
constexpr unsigned PARTS_PER_THREAD = 2;

// Where the document is cut into parts that are drawn each on its own
// thread and surface, and come out as they would drawn whole: before the
// pages of a section made one by one, and at a section that starts a new
// page. Balanced columns and slides depend on what came before them, so
// a document with them is drawn whole. One place: no cut.
std::vector<Place> part_starts(const Document& doc, unsigned parts) {
    std::vector<Place> starts{Place{}};
    if (parts < 2 || !doc.pages.empty()) return starts;
    std::vector<std::pair<Place, double>> cuts;  // a place, with about how many pages' work comes before it
    double pages = 0;
    auto work = [](const Section& s, size_t k) { return k < s.more_body_work.size() ? s.more_body_work[k] : 1.0; };
    for (size_t i = 0; i < doc.sections.size(); ++i) {
        const Section& s = doc.sections[i];
        if (s.columns.size() > 1) return starts;
        if (i > 0 && s.new_page) cuts.emplace_back(Place{i, 0}, pages);
        pages += work(s, 0);
        if (s.more_body)
            for (size_t k = 1; k < s.more_body_calls; ++k) {
                cuts.emplace_back(Place{i, k}, pages);
                pages += work(s, k);
            }
    }
    parts = static_cast<unsigned>(std::min(static_cast<double>(parts), pages / LEAST_PART_PAGES));
    for (unsigned j = 1; j < parts; ++j) {
        const double at = pages * j / parts;
        auto it = std::find_if(cuts.begin(), cuts.end(), [&](const auto& c) { return c.second >= at; });
        if (it != cuts.end() && it->second > 0 && it->first != starts.back()) starts.push_back(it->first);
    }
    return starts;
}

// The parts drawn at once, then joined. Where a page shows its number or
// the count, the parts are counted first, also at once.
std::expected<std::string, std::string> draw_parts(const Document& doc, const TypesetOptions& options,
                                                   const std::vector<Place>& starts, unsigned threads) {
    const size_t n = starts.size();
    auto end_of = [&](size_t j) { return j + 1 < n ? starts[j + 1] : Place{doc.sections.size(), 0}; };
    const bool numbered = any_run(doc, [](const Run& r) { return r.page_number || r.page_count; });
    // Parts differ in their work (a band of columns that only text runs
    // into is soon drawn): each thread takes the next part left.
    auto on_threads = [&](auto&& work) {
        std::atomic<size_t> next = 0;
        auto take = [&](unsigned t) {
            for (size_t j; (j = next++) < n;) work(j, t);
        };
        std::vector<std::jthread> helpers;
        for (unsigned t = 1; t < std::min<size_t>(threads, n); ++t) helpers.emplace_back(take, t);
        take(0);
    };
    std::vector<int> before(n, 0);
    int total = 0;
    if (numbered) {
        std::vector<int> counts(n);
        on_threads([&](size_t j, unsigned t) { counts[j] = count_pages(doc, options, starts[j], end_of(j), t); });
        for (size_t j = 1; j < n; ++j) before[j] = before[j - 1] + counts[j - 1];
        total = before.back() + counts.back();
    }
    // A part is joined once those before it are, while later ones are still
    // drawn: by the thread that drew it or the one that joins already.
    std::vector<std::optional<std::expected<std::string, std::string>>> parts(n);
    PdfJoin join;
    std::mutex guard;
    size_t next_joined = 0;
    bool joining = false;
    std::optional<std::string> failed;
    on_threads([&](size_t j, unsigned t) {
        auto part = draw_pages(doc, options, starts[j], end_of(j), before[j], total, t);
        std::unique_lock lock(guard);
        parts[j] = std::move(part);
        if (joining) return;
        joining = true;
        while (!failed && next_joined < n && parts[next_joined]) {
            auto taken = std::move(*parts[next_joined]);
            parts[next_joined++].reset();
            lock.unlock();
            std::optional<std::string> error;
            if (!taken) error = taken.error();
            else if (auto added = join.add(std::move(*taken)); !added) error = added.error().message();
            lock.lock();
            if (error) failed = std::move(error);
        }
        joining = false;
    });
    if (failed) return std::unexpected(*failed);
    auto joined = join.finish();
    if (!joined) return std::unexpected(joined.error().message());
    return std::move(*joined);
}

}  // namespace

unsigned thread_count(unsigned asked) {
    return asked > 0 ? asked : std::clamp(std::thread::hardware_concurrency(), 1u, MOST_THREADS);
}

std::expected<std::string, std::string> typeset_pdf(const Document& doc, const TypesetOptions& options) {
    if (doc.sections.empty() && doc.pages.empty()) return std::unexpected(std::string("the document has no pages"));
    const unsigned threads = thread_count(options.threads);
    const std::vector<Place> starts = part_starts(doc, threads > 1 ? threads * PARTS_PER_THREAD : 1);
    if (starts.size() > 1) return draw_parts(doc, options, starts, threads);
    const Place end{doc.sections.size(), 0};
    const int total = any_run(doc, [](const Run& r) { return r.page_count; }) ? count_pages(doc, options, {}, end) : 0;
    return draw_pages(doc, options, {}, end, 0, total);
}

}  // namespace zk::office

#include "core/pdf/pdf_pages.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <deque>
#include <limits>
#include <map>
#include <optional>
#include <set>

#include <fmt/format.h>
#include <qpdf/QPDFSystemError.hh>
#include <qpdf/Pl_String.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include "core/pdf/pdf_document.hpp"
#include "platform/try.hpp"

namespace zk {

namespace fs = std::filesystem;
using QOH = QPDFObjectHandle;

namespace {

constexpr const char* SCALED_BOXES[] = {"/MediaBox", "/CropBox", "/BleedBox", "/TrimBox", "/ArtBox"};
constexpr const char* ASSEMBLY_DROPPED_CATALOG[] = {"/Outlines", "/PageLabels", "/OpenAction", "/StructTreeRoot",
                                                    "/Dests"};
// A one-page copy keeps nothing that belongs to the whole document: besides
// what assembly drops, the name trees (named destinations, attachments,
// scripts), the form and article threads.
constexpr const char* SPLIT_DROPPED_CATALOG[] = {"/Pages",          "/Outlines", "/PageLabels", "/OpenAction",
                                                 "/StructTreeRoot", "/Dests",    "/Names",      "/AcroForm",
                                                 "/Threads"};
// A document's metadata packet above this many bytes is not copied into
// each one-page part: the information dictionary still names them.
constexpr long long SPLIT_KEPT_METADATA = 1024;
// Page entries that lead into document-wide structures that are dropped.
constexpr const char* PAGE_DROPPED[] = {"/B", "/StructParents"};

std::int64_t normal_turn(std::int64_t t) { return ((t % 360) + 360) % 360; }

EngineError path_error(const fs::path& path, std::string_view text) {
    return product_error(fmt::format("{}: {}", path.string(), text));
}

// Source page id -> the new page object standing for it in the same document.
using PageMap = std::map<QPDFObjGen, QOH>;

enum class DestFate { Keep, Dangling };

// Points an in-document destination at the new page, or tells that its page
// is not part of the output. Named destinations always dangle: the name
// trees are not carried over.
DestFate retarget_dest(QOH holder, const std::string& key, const PageMap& pages) {
    QOH dest = holder.getKey(key);
    if (dest.isDictionary()) dest = dest.getKey("/D");  // the { /D [...] } form
    if (!dest.isArray() || dest.getArrayNItems() == 0) return DestFate::Dangling;
    QOH target = dest.getArrayItem(0);
    auto it = target.isIndirect() ? pages.find(target.getObjGen()) : pages.end();
    if (it == pages.end()) return DestFate::Dangling;
    QOH copy = QOH::newArray(dest.getArrayAsVector());
    copy.setArrayItem(0, it->second);
    holder.replaceKey(key, copy);
    return DestFate::Keep;
}

// Objects a placement adds to its source document, taken out again once the
// output is written, so that a document serving many outputs in a row (one
// per page, say) does not grow with each.
using MadeObjects = std::vector<QPDFObjGen>;

QOH make_indirect(QPDF& doc, QOH object, MadeObjects& made) {
    QOH indirect = doc.makeIndirectObject(object);
    made.push_back(indirect.getObjGen());
    return indirect;
}

void forget_made(QPDF& doc, const MadeObjects& made) {
    for (const auto& og : made) doc.replaceObject(og, QOH::newNull());
}

// Copies of a page's annotations for its placement: each points at the new
// page; links into pages that are not in the output are dropped, other
// annotations lose actions that would jump there; additional actions are
// removed, and so are field parents where the form is not carried over.
QOH placed_annots(QPDF& doc, QOH annots, QOH new_page, const PageMap& pages, bool keep_fields, MadeObjects& made) {
    if (!annots.isArray()) return QOH::newNull();
    std::map<QPDFObjGen, QOH> copies;
    std::vector<std::pair<QOH, QOH>> list;  // (original, copy)
    for (auto& a : annots.getArrayAsVector()) {
        if (!a.isDictionary()) continue;
        QOH copy = make_indirect(doc, a.shallowCopy(), made);
        if (a.isIndirect()) copies[a.getObjGen()] = copy;
        list.emplace_back(a, copy);
    }
    QOH out = QOH::newArray();
    for (auto& [orig, copy] : list) {
        copy.replaceKey("/P", new_page);
        for (const char* link_key : {"/Popup", "/Parent", "/IRT"}) {
            if (!copy.hasKey(link_key)) continue;
            QOH v = copy.getKey(link_key);
            auto it = v.isIndirect() ? copies.find(v.getObjGen()) : copies.end();
            if (it != copies.end()) copy.replaceKey(link_key, it->second);
            else if (!(keep_fields && std::string_view(link_key) == "/Parent")) copy.removeKey(link_key);
        }
        copy.removeKey("/AA");
        copy.removeKey("/StructParent");
        const bool is_link = copy.getKey("/Subtype").isNameAndEquals("/Link");
        bool keep = true;
        if (copy.hasKey("/Dest") && retarget_dest(copy, "/Dest", pages) == DestFate::Dangling) {
            if (is_link) keep = false;
            else copy.removeKey("/Dest");
        }
        QOH action = copy.getKey("/A");
        if (action.isDictionary()) {
            QOH a = action.shallowCopy();
            a.removeKey("/Next");
            copy.replaceKey("/A", a);
            if (a.getKey("/S").isNameAndEquals("/GoTo") && retarget_dest(a, "/D", pages) == DestFate::Dangling) {
                if (is_link) keep = false;
                else copy.removeKey("/A");
            }
        }
        if (keep) out.appendItem(copy);
    }
    return out;
}

}  // namespace

static IoResult<void> close_checked(FILE* file) {
    const bool bad = std::fflush(file) != 0 || std::ferror(file) != 0;
    const int err = errno;
    if (std::fclose(file) != 0 && !bad) return std::unexpected(IoError::from_errno(errno));
    if (bad) return std::unexpected(IoError::from_errno(err));
    return {};
}

// Creates or truncates the file (never through a link) and writes the document;
// with `compress`, streams that may be compressed are Flate-compressed, else
// every stream is written as it is.
EngineResult<void> write_pdf(QPDF& doc, const fs::path& path, bool compress) {
    UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666));
    if (!fd.valid()) return std::unexpected(path_error(path, IoError::from_errno(errno).text));
    FILE* file = ::fdopen(fd.get(), "wb");
    if (file == nullptr) return std::unexpected(path_error(path, IoError::from_errno(errno).text));
    fd.release();
    try {
        QPDFWriter w(doc, path.c_str(), file, false);
        w.setPreserveEncryption(false);
        w.setCompressStreams(compress);
        if (!compress) w.setDecodeLevel(qpdf_dl_none);
        w.write();
    } catch (const QPDFSystemError& e) {
        std::fclose(file);
        if (e.getErrno() == ENOSPC) return std::unexpected(EngineError::from_io(IoError::from_errno(ENOSPC)));
        return std::unexpected(path_error(path, pdf_error_text(e)));
    } catch (const std::exception& e) {
        std::fclose(file);
        return std::unexpected(path_error(path, pdf_error_text(e)));
    }
    // A full disk is the disk's, not the file's: the file may be a hidden
    // work file whose name means nothing to the user.
    if (auto c = close_checked(file); !c)
        return std::unexpected(c.error().code == std::errc::no_space_on_device ? EngineError::from_io(c.error())
                                                                              : path_error(path, c.error().text));
    return {};
}

namespace {

// A bare page copy: inherited attributes in place, no parent, nothing that
// leads into document-wide structures; annotations are handled apart.
QOH bare_page(QPDF& doc, QPDFObjGen id, QOH& annots_out) {
    QOH page = page_dict_inherited(doc, id);
    page.removeKey("/Parent");
    page.removeKey("/AA");
    for (const char* k : PAGE_DROPPED) page.removeKey(k);
    annots_out = page.getKey("/Annots");
    page.removeKey("/Annots");
    return page;
}

// Attaches annotation copies made in `from` to a page already copied into
// `to`. Pages are copied first so that links between them resolve.
void attach_copied_annots(QPDF& to, QPDF& from, QOH to_page, QOH annots, MadeObjects& made) {
    if (!annots.isArray() || annots.getArrayNItems() == 0) return;
    QOH holder = make_indirect(from, QOH::newDictionary({{"/A", annots}}), made);
    to_page.replaceKey("/Annots", to.copyForeignObject(holder).getKey("/A"));
}

// What a copy into a new document does to references to pages it does not
// copy and to page-tree nodes, done inside the document itself: from the
// roots on, every reference to a page that is not among `kept` and to a
// page-tree node other than `tree` becomes null, so nothing of a page left
// out is written along with a kept form or name tree.
void cut_dropped_page_references(std::vector<QOH> to_visit, const std::set<QPDFObjGen>& kept, QPDFObjGen tree) {
    std::set<QPDFObjGen> seen;
    auto dropped = [&](QOH& v) {
        if (!v.isIndirect()) return false;
        const QPDFObjGen og = v.getObjGen();
        if (og == tree || kept.contains(og)) return false;
        return v.isDictionaryOfType("/Page") || v.isDictionaryOfType("/Pages");
    };
    auto container = [](QOH& v) { return v.isArray() || v.isDictionary() || v.isStream(); };
    while (!to_visit.empty()) {
        QOH obj = std::move(to_visit.back());
        to_visit.pop_back();
        if (obj.isIndirect() && !seen.insert(obj.getObjGen()).second) continue;
        if (obj.isStream()) {
            to_visit.push_back(obj.getDict());
        } else if (obj.isArray()) {
            const int n = obj.getArrayNItems();
            for (int i = 0; i < n; ++i) {
                QOH item = obj.getArrayItem(i);
                if (dropped(item)) obj.setArrayItem(i, QOH::newNull());
                else if (container(item)) to_visit.push_back(item);
            }
        } else if (obj.isDictionary()) {
            for (const auto& key : obj.getKeys()) {
                QOH value = obj.getKey(key);
                if (dropped(value)) obj.removeKey(key);
                else if (container(value)) to_visit.push_back(value);
            }
        }
    }
}

}  // namespace

struct PdfJoin::Parts {
    // Each part's bytes and document stay until the result is written: its streams are read then.
    std::deque<std::string> bytes;
    std::vector<std::unique_ptr<QPDF>> docs;
};

PdfJoin::PdfJoin() : parts_(std::make_unique<Parts>()) {}
PdfJoin::~PdfJoin() = default;

EngineResult<void> PdfJoin::add(std::string part) {
    try {
        const std::string& bytes = parts_->bytes.emplace_back(std::move(part));
        auto doc = std::make_unique<QPDF>();
        doc->processMemoryFile(fmt::format("part {}", parts_->docs.size() + 1).c_str(), bytes.data(), bytes.size());
        if (!parts_->docs.empty()) {
            QPDFPageDocumentHelper pages(*parts_->docs.front());
            for (QPDFPageObjectHelper& page : QPDFPageDocumentHelper(*doc).getAllPages()) pages.addPage(page, false);
        }
        parts_->docs.push_back(std::move(doc));
        return {};
    } catch (const std::exception& e) {
        return std::unexpected(product_error(pdf_error_text(e)));
    }
}

EngineResult<std::string> PdfJoin::finish() {
    if (parts_->docs.empty()) return std::unexpected(product_error("no PDF to join"));
    try {
        // Written straight into the result, made as long as the parts to begin with.
        std::string joined;
        size_t size = 0;
        for (const std::string& part : parts_->bytes) size += part.size();
        joined.reserve(size);
        Pl_String out("joined", nullptr, joined);
        QPDFWriter w(*parts_->docs.front());
        w.setOutputPipeline(&out);
        w.setDecodeLevel(qpdf_dl_none);
        w.write();
        parts_ = std::make_unique<Parts>();
        return joined;
    } catch (const std::exception& e) {
        return std::unexpected(product_error(pdf_error_text(e)));
    }
}

EngineResult<LoadedPdf> load_pdf_pages(const fs::path& path) {
    auto doc = TRY(load_pdf(path));
    auto ids = page_ids_in_order(*doc);
    if (!ids) return std::unexpected(path_error(path, ids.error().text));
    return LoadedPdf{path, std::move(doc), std::move(*ids)};
}

std::vector<PageSize> page_sizes_of(const LoadedPdf& pdf) {
    std::vector<PageSize> sizes;
    sizes.reserve(pdf.pages.size());
    for (const auto& id : pdf.pages) {
        QOH dict = page_dict_inherited(*pdf.doc, id);
        auto [w, h] = page_size(dict);
        const std::int64_t t = page_rotation(dict);
        sizes.push_back(t % 180 == 0 ? PageSize{w, h, t} : PageSize{h, w, t});
    }
    return sizes;
}

EngineResult<std::vector<PageSize>> read_page_sizes(const fs::path& path) {
    auto pdf = TRY(load_pdf_pages(path));
    return page_sizes_of(pdf);
}

EngineResult<void> split_pdf_into_pages(const fs::path& input, const fs::path& folder, std::string_view stem) {
    auto loaded = TRY(load_pdf(input));
    QPDF& src = *loaded;
    auto ids = TRY(checked_page_ids(src, input));
    try {
        QOH catalog = src.getRoot();
        if (!catalog.isDictionary() || !catalog.getKey("/Pages").isIndirect())
            return std::unexpected(path_error(input, "the catalog has no page tree"));
        // What every copy keeps of the whole document: the other catalog
        // entries and the document information.
        QOH kept = catalog.shallowCopy();
        for (const char* k : SPLIT_DROPPED_CATALOG) kept.removeKey(k);
        if (QOH meta = kept.getKey("/Metadata"); meta.isStream()) {
            QOH length = meta.getDict().getKey("/Length");
            if (!length.isInteger() || length.getIntValue() > SPLIT_KEPT_METADATA) kept.removeKey("/Metadata");
        }
        QOH shared = src.makeIndirectObject(
            QOH::newDictionary({{"/Cat", kept}, {"/Info", src.getTrailer().getKey("/Info")}}));

        for (std::size_t n = 0; n < ids.size(); ++n) {
            MadeObjects made;
            QOH annots;
            QOH page = make_indirect(src, bare_page(src, ids[n], annots), made);
            QOH page_annots = placed_annots(src, annots, page, PageMap{{ids[n], page}}, false, made);

            auto copy = QPDF::create();
            copy->setSuppressWarnings(true);
            copy->emptyPDF();
            QOH copied_page = copy->copyForeignObject(page);
            attach_copied_annots(*copy, src, copied_page, page_annots, made);
            QOH copied_shared = copy->copyForeignObject(shared);
            QOH root = copy->getRoot();
            QOH cat = copied_shared.getKey("/Cat");
            for (const auto& k : cat.getKeys())
                if (k != "/Type") root.replaceKey(k, cat.getKey(k));
            if (QOH info = copied_shared.getKey("/Info"); info.isDictionary())
                copy->getTrailer().replaceKey("/Info", info);
            QOH pages = root.getKey("/Pages");
            pages.replaceKey("/Kids", QOH::newArray({copied_page}));
            pages.replaceKey("/Count", QOH::newInteger(1));
            copied_page.replaceKey("/Parent", pages);
            copy->updateAllPagesCache();

            const fs::path out = folder / fmt::format("{}-{:03}.pdf", stem, n + 1);
            if (auto w = write_pdf(*copy, out, false); !w) return w;
            copy.reset();
            forget_made(src, made);
        }
    } catch (const std::exception& e) {
        return std::unexpected(path_error(input, pdf_error_text(e)));
    }
    return {};
}

EngineResult<void> assemble_pdf(const std::vector<fs::path>& inputs, const std::vector<PagePick>& picks,
                                bool same_width, const fs::path& output) {
    if (picks.empty()) return std::unexpected(product_error("no pages"));
    // Writing over an input would rewrite pages while they are still read.
    for (const auto& path : inputs) {
        std::error_code ec;
        if (path == output || fs::equivalent(path, output, ec))
            return std::unexpected(product_error("the output is one of the inputs"));
    }
    std::vector<LoadedPdf> docs;
    for (const auto& path : inputs) {
        auto pdf = TRY(load_pdf_pages(path));
        docs.push_back(std::move(pdf));
    }
    return assemble_owned_pdf(std::move(docs), picks, same_width, output);
}

namespace {

// The pages of an assembly as new objects in their own documents, in pick
// order, with their annotations made fit; the sources' own objects stay as
// they were.
struct Placement {
    struct Placed {
        std::size_t doc;
        QOH page;    // in its own document
        QOH annots;  // made fit, in the same document; null when none
    };
    std::vector<Placed> placed;
    std::vector<MadeObjects> made;  // per document
};

EngineResult<Placement> place_pages(std::span<const LoadedPdf> docs, const std::vector<PagePick>& picks,
                                    bool same_width) {
    if (picks.empty()) return std::unexpected(product_error("no pages"));
    if (docs.empty()) return std::unexpected(product_error("no documents"));
    Placement result;
    result.made.resize(docs.size());
    auto& placed = result.placed;
    std::vector<QOH> dicts;
    std::vector<std::int64_t> turns;
    for (const auto& pick : picks) {
        if (pick.document >= docs.size() || pick.page >= docs[pick.document].pages.size())
            return std::unexpected(
                product_error(fmt::format("no page {} in document {}", pick.page + 1, pick.document + 1)));
        QOH annots;
        dicts.push_back(bare_page(*docs[pick.document].doc, docs[pick.document].pages[pick.page], annots));
        // Reduced first: a pick's turn may be any 64-bit number.
        turns.push_back(normal_turn(normal_turn(pick.turn) + page_rotation(dicts.back())));
        placed.push_back({pick.document, QOH(), annots});
    }
    auto shown_width = [&](std::size_t i) {
        auto [w, h] = page_size(dicts[i]);
        return turns[i] % 180 == 0 ? w : h;
    };
    float narrowest = std::numeric_limits<float>::infinity();
    for (std::size_t i = 0; i < picks.size(); ++i)
        if (float w = shown_width(i); !std::isnan(w)) narrowest = std::min(narrowest, w);

    // Per document: the new page of each source page's first placement,
    // so that links between placed pages follow them.
    std::vector<PageMap> first_placement(docs.size());
    for (std::size_t i = 0; i < picks.size(); ++i) {
        QPDF& doc = *docs[picks[i].document].doc;
        MadeObjects& made = result.made[picks[i].document];
        QOH page = dicts[i];
        page.replaceKey("/Rotate", QOH::newInteger(turns[i]));
        const QPDFObjGen source = docs[picks[i].document].pages[picks[i].page];
        const bool first = !first_placement[picks[i].document].contains(source);
        if (!first) placed[i].annots = QOH::newNull();
        if (same_width) {
            const float w = shown_width(i);
            if (w > narrowest + 0.5f) {
                const double s = static_cast<double>(narrowest) / w;
                for (const char* key : SCALED_BOXES) {
                    if (!page.hasKey(key)) continue;
                    QOH box = page.getKey(key);
                    if (!box.isArray()) continue;
                    QOH scaled = QOH::newArray();
                    for (auto& v : box.getArrayAsVector())
                        scaled.appendItem(QOH::newReal(v.isNumber() ? v.getNumericValue() * s : 0.0, 6));
                    page.replaceKey(key, scaled);
                }
                auto stream = [&](std::string text) {
                    QOH made_stream = QOH::newStream(&doc, std::move(text));
                    made.push_back(made_stream.getObjGen());
                    return made_stream;
                };
                QOH contents = QOH::newArray();
                contents.appendItem(stream(fmt::format("q {:.6f} 0 0 {:.6f} 0 0 cm\n", s, s)));
                QOH old = page.getKey("/Contents");
                if (old.isArray()) {
                    for (auto& c : old.getArrayAsVector()) contents.appendItem(c);
                } else if (!old.isNull()) {
                    contents.appendItem(old);
                }
                contents.appendItem(stream("\nQ\n"));
                page.replaceKey("/Contents", contents);
            }
        }
        placed[i].page = make_indirect(doc, page, made);
        if (first) first_placement[picks[i].document][source] = placed[i].page;
    }
    for (auto& p : placed)
        p.annots = placed_annots(*docs[p.doc].doc, p.annots, p.page, first_placement[p.doc], true, result.made[p.doc]);
    return result;
}

// The entries of the base's catalog an assembled document keeps.
QOH kept_catalog(QPDF& base) {
    QOH catalog = base.getRoot();
    if (!catalog.isDictionary()) return QOH::newDictionary();
    QOH kept = catalog.shallowCopy();
    for (const char* k : ASSEMBLY_DROPPED_CATALOG) kept.removeKey(k);
    kept.removeKey("/Type");
    kept.removeKey("/Pages");
    return kept;
}

// The page tree of the kids, in `doc`, set as its catalog's.
QOH set_page_tree(QPDF& doc, const std::vector<QOH>& kids) {
    QOH root = doc.getRoot();
    QOH tree = root.getKey("/Pages");
    if (!tree.isIndirect() || !tree.isDictionary()) {
        tree = doc.makeIndirectObject(QOH::newDictionary());
        root.replaceKey("/Pages", tree);
    }
    tree.replaceKey("/Type", QOH::newName("/Pages"));
    tree.replaceKey("/Kids", QOH::newArray(kids));
    tree.replaceKey("/Count", QOH::newInteger(static_cast<long long>(kids.size())));
    for (QOH k : kids) k.replaceKey("/Parent", tree);
    return tree;
}

}  // namespace

EngineResult<void> assemble_loaded_pdf(std::span<const LoadedPdf> docs, const std::vector<PagePick>& picks,
                                       bool same_width, const fs::path& output) {
    try {
        auto placement = TRY(place_pages(docs, picks, same_width));
        auto& placed = placement.placed;
        // Everything is copied into a new document: all pages first, then
        // their annotations and the first document's catalog entries. The
        // copy never follows a reference into a page that was not placed or
        // into the old page tree (those become null), so nothing of a page
        // left out can travel along with a kept form or name tree.
        auto out = QPDF::create();
        out->setSuppressWarnings(true);
        out->emptyPDF();
        std::vector<QOH> kids;
        kids.reserve(placed.size());
        for (auto& p : placed) kids.push_back(out->copyForeignObject(p.page));
        for (std::size_t i = 0; i < placed.size(); ++i)
            attach_copied_annots(*out, *docs[placed[i].doc].doc, kids[i], placed[i].annots,
                                 placement.made[placed[i].doc]);
        set_page_tree(*out, kids);

        QPDF& base = *docs[0].doc;
        if (QOH kept = kept_catalog(base); !kept.getKeys().empty()) {
            QOH copied = out->copyForeignObject(make_indirect(base, kept, placement.made[0]));
            QOH root = out->getRoot();
            for (const auto& k : copied.getKeys()) root.replaceKey(k, copied.getKey(k));
        }
        out->updateAllPagesCache();
        auto written = write_pdf(*out, output, true);
        out.reset();
        for (std::size_t d = 0; d < docs.size(); ++d) forget_made(*docs[d].doc, placement.made[d]);
        return written;
    } catch (const std::exception& e) {
        return std::unexpected(path_error(output, pdf_error_text(e)));
    }
}

EngineResult<void> assemble_owned_pdf(std::vector<LoadedPdf> docs, const std::vector<PagePick>& picks,
                                      bool same_width, const fs::path& output) {
    try {
        auto placement = TRY(place_pages(docs, picks, same_width));
        auto& placed = placement.placed;
        // The result is made inside the first document: its placed pages
        // are there already, the other documents' are copied in (pages
        // first, then their annotations, as above), and what the output
        // does not reach is not written.
        QPDF& base = *docs[0].doc;
        std::vector<QOH> kids;
        kids.reserve(placed.size());
        for (auto& p : placed) kids.push_back(p.doc == 0 ? p.page : base.copyForeignObject(p.page));
        for (std::size_t i = 0; i < placed.size(); ++i) {
            auto& p = placed[i];
            if (p.doc == 0) {
                if (p.annots.isArray() && p.annots.getArrayNItems() > 0) kids[i].replaceKey("/Annots", p.annots);
            } else {
                attach_copied_annots(base, *docs[p.doc].doc, kids[i], p.annots, placement.made[p.doc]);
            }
        }
        // The other documents have given what they had to give.
        for (std::size_t d = 1; d < docs.size(); ++d) docs[d].doc.reset();

        QOH catalog = base.getRoot();
        if (!catalog.isDictionary()) {
            catalog = base.makeIndirectObject(QOH::newDictionary());
            base.getTrailer().replaceKey("/Root", catalog);
        }
        for (const char* k : ASSEMBLY_DROPPED_CATALOG) catalog.removeKey(k);
        catalog.replaceKey("/Type", QOH::newName("/Catalog"));
        // A new tree node: the old one may be reached from elsewhere.
        QOH tree = base.makeIndirectObject(QOH::newDictionary());
        catalog.replaceKey("/Pages", tree);
        set_page_tree(base, kids);
        // Of the old trailer the catalog stays, and what the writer reads
        // of it (the size, the encryption entry of a document opened
        // without a password, the identifier); no document information.
        QOH trailer = base.getTrailer();
        for (const auto& k : trailer.getKeys())
            if (k != "/Root" && k != "/Size" && k != "/Encrypt" && k != "/ID") trailer.removeKey(k);
        trailer.replaceKey("/Size", QOH::newInteger(0));  // the writer puts in its own

        std::set<QPDFObjGen> kept;
        for (const auto& k : kids) kept.insert(k.getObjGen());
        cut_dropped_page_references({catalog}, kept, tree.getObjGen());
        // Nothing written refers to the source pages now, and their
        // placements are copies: let them go before the writer starts.
        for (const auto& og : docs[0].pages) base.replaceObject(og, QOH::newNull());
        base.updateAllPagesCache();
        return write_pdf(base, output, true);
    } catch (const std::exception& e) {
        return std::unexpected(path_error(output, pdf_error_text(e)));
    }
}

}  // namespace zk

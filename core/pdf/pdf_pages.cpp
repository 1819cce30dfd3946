#include "core/pdf/pdf_pages.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <set>

#include <fmt/format.h>
#include <qpdf/QPDFWriter.hh>

#include "core/pdf/pdf_document.hpp"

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

// Copies of a page's annotations for its placement: each points at the new
// page; links into pages that are not in the output are dropped, other
// annotations lose actions that would jump there; additional actions are
// removed, and so are field parents where the form is not carried over.
QOH placed_annots(QPDF& doc, QOH annots, QOH new_page, const PageMap& pages, bool keep_fields) {
    if (!annots.isArray()) return QOH::newNull();
    std::map<QPDFObjGen, QOH> copies;
    std::vector<std::pair<QOH, QOH>> list;  // (original, copy)
    for (auto& a : annots.getArrayAsVector()) {
        if (!a.isDictionary()) continue;
        QOH copy = doc.makeIndirectObject(a.shallowCopy());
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

IoResult<void> close_checked(FILE* file) {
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
    } catch (const std::exception& e) {
        std::fclose(file);
        return std::unexpected(path_error(path, pdf_error_text(e)));
    }
    if (auto c = close_checked(file); !c) return std::unexpected(path_error(path, c.error().text));
    return {};
}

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
void attach_copied_annots(QPDF& to, QPDF& from, QOH to_page, QOH annots) {
    if (!annots.isArray() || annots.getArrayNItems() == 0) return;
    QOH holder = from.makeIndirectObject(QOH::newDictionary({{"/A", annots}}));
    to_page.replaceKey("/Annots", to.copyForeignObject(holder).getKey("/A"));
}

// Walks everything reachable from `start` and points references to the
// base's old pages at their new placement; references to pages left out and
// to old page-tree nodes become null. Without this, any remaining path (a
// form field's widget, say) would keep the old tree and so every page that
// was meant to be left out.
void retarget_old_pages(QOH start, const PageMap& placed, const std::set<QPDFObjGen>& old_pages, QPDFObjGen new_root) {
    std::set<QPDFObjGen> seen;
    std::vector<QOH> pending{start};
    // The replacement for a reference, or nothing when it is left as it is.
    auto replacement = [&](QOH v) -> std::optional<QOH> {
        if (!v.isIndirect()) return std::nullopt;
        const QPDFObjGen og = v.getObjGen();
        if (auto it = placed.find(og); it != placed.end()) return it->second;
        if (old_pages.contains(og)) return QOH::newNull();
        if (og != new_root && v.isDictionaryOfType("/Pages")) return QOH::newNull();
        return std::nullopt;
    };
    auto visit = [&](QOH v) {
        if (v.isIndirect() && !seen.insert(v.getObjGen()).second) return;
        if (v.isArray() || v.isDictionary() || v.isStream()) pending.push_back(v);
    };
    while (!pending.empty()) {
        QOH obj = pending.back();
        pending.pop_back();
        if (obj.isStream()) obj = obj.getDict();
        if (obj.isArray()) {
            const int n = obj.getArrayNItems();
            for (int i = 0; i < n; ++i) {
                QOH item = obj.getArrayItem(i);
                if (auto r = replacement(item)) obj.setArrayItem(i, *r);
                else visit(item);
            }
        } else if (obj.isDictionary()) {
            for (const auto& key : obj.getKeys()) {
                QOH item = obj.getKey(key);
                if (auto r = replacement(item)) obj.replaceKey(key, *r);
                else visit(item);
            }
        }
    }
}

}  // namespace

EngineResult<std::vector<PageSize>> read_page_sizes(const fs::path& path) {
    auto doc = load_pdf(path);
    if (!doc) return std::unexpected(doc.error());
    auto ids = page_ids_in_order(**doc);
    if (!ids) return std::unexpected(path_error(path, ids.error().text));
    std::vector<PageSize> sizes;
    sizes.reserve(ids->size());
    for (const auto& id : *ids) {
        QOH dict = page_dict_inherited(**doc, id);
        auto [w, h] = page_size(dict);
        const std::int64_t t = page_rotation(dict);
        sizes.push_back(t % 180 == 0 ? PageSize{w, h, t} : PageSize{h, w, t});
    }
    return sizes;
}

EngineResult<void> split_pdf_into_pages(const fs::path& input, const fs::path& folder, std::string_view stem) {
    auto loaded = load_pdf(input);
    if (!loaded) return std::unexpected(loaded.error());
    QPDF& src = **loaded;
    auto ids = page_ids_in_order(src);
    if (!ids) return std::unexpected(path_error(input, ids.error().text));
    try {
        QOH catalog = src.getRoot();
        if (!catalog.isDictionary() || !catalog.getKey("/Pages").isIndirect())
            return std::unexpected(path_error(input, "the catalog has no page tree"));
        // What every copy keeps of the whole document: the other catalog
        // entries and the document information.
        QOH kept = catalog.shallowCopy();
        for (const char* k : SPLIT_DROPPED_CATALOG) kept.removeKey(k);
        QOH shared = src.makeIndirectObject(
            QOH::newDictionary({{"/Cat", kept}, {"/Info", src.getTrailer().getKey("/Info")}}));

        for (std::size_t n = 0; n < ids->size(); ++n) {
            QOH annots;
            QOH page = src.makeIndirectObject(bare_page(src, (*ids)[n], annots));
            QOH page_annots = placed_annots(src, annots, page, PageMap{{(*ids)[n], page}}, false);

            auto copy = QPDF::create();
            copy->setSuppressWarnings(true);
            copy->emptyPDF();
            QOH copied_page = copy->copyForeignObject(page);
            attach_copied_annots(*copy, src, copied_page, page_annots);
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
        }
    } catch (const std::exception& e) {
        return std::unexpected(path_error(input, pdf_error_text(e)));
    }
    return {};
}

EngineResult<void> assemble_pdf(const std::vector<fs::path>& inputs, const std::vector<PagePick>& picks,
                                bool same_width, const fs::path& output) {
    if (picks.empty()) return std::unexpected(product_error("no pages"));
    std::vector<PdfDocument> docs;
    std::vector<std::vector<QPDFObjGen>> ids;
    for (const auto& path : inputs) {
        auto doc = load_pdf(path);
        if (!doc) return std::unexpected(doc.error());
        auto list = page_ids_in_order(**doc);
        if (!list) return std::unexpected(path_error(path, list.error().text));
        docs.push_back(std::move(*doc));
        ids.push_back(std::move(*list));
    }
    if (docs.empty()) return std::unexpected(product_error("no documents"));

    try {
        struct Placed {
            std::size_t doc;
            QOH page;    // in its own document
            QOH annots;  // the source page's, before they are made fit
        };
        std::vector<Placed> placed;
        std::vector<QOH> dicts;
        std::vector<std::int64_t> turns;
        for (const auto& pick : picks) {
            if (pick.document >= docs.size() || pick.page >= ids[pick.document].size())
                return std::unexpected(
                    product_error(fmt::format("no page {} in document {}", pick.page + 1, pick.document + 1)));
            QOH annots;
            dicts.push_back(bare_page(*docs[pick.document], ids[pick.document][pick.page], annots));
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
            QPDF& doc = *docs[picks[i].document];
            QOH page = dicts[i];
            page.replaceKey("/Rotate", QOH::newInteger(turns[i]));
            const QPDFObjGen source = ids[picks[i].document][picks[i].page];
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
                    QOH contents = QOH::newArray();
                    contents.appendItem(QOH::newStream(&doc, fmt::format("q {:.6f} 0 0 {:.6f} 0 0 cm\n", s, s)));
                    QOH old = page.getKey("/Contents");
                    if (old.isArray()) {
                        for (auto& c : old.getArrayAsVector()) contents.appendItem(c);
                    } else if (!old.isNull()) {
                        contents.appendItem(old);
                    }
                    contents.appendItem(QOH::newStream(&doc, std::string("\nQ\n")));
                    page.replaceKey("/Contents", contents);
                }
            }
            placed[i].page = doc.makeIndirectObject(page);
            if (first) first_placement[picks[i].document][source] = placed[i].page;
        }
        for (auto& p : placed)
            p.annots = placed_annots(*docs[p.doc], p.annots, p.page, first_placement[p.doc], true);

        // Pages of the other documents move into the first one; all pages
        // first, then their annotations, so that links between them resolve.
        QPDF& base = *docs[0];
        std::vector<QOH> kids;
        for (auto& p : placed) kids.push_back(p.doc == 0 ? p.page : base.copyForeignObject(p.page));
        for (std::size_t i = 0; i < placed.size(); ++i) {
            if (placed[i].doc == 0) {
                if (placed[i].annots.isArray() && placed[i].annots.getArrayNItems() > 0)
                    kids[i].replaceKey("/Annots", placed[i].annots);
            } else {
                attach_copied_annots(base, *docs[placed[i].doc], kids[i], placed[i].annots);
            }
        }

        QOH root = base.makeIndirectObject(QOH::newDictionary(
            {{"/Type", QOH::newName("/Pages")}, {"/Kids", QOH::newArray(kids)},
             {"/Count", QOH::newInteger(static_cast<long long>(kids.size()))}}));
        for (auto& k : kids) k.replaceKey("/Parent", root);

        QOH old_catalog = base.getRoot();
        QOH catalog = old_catalog.isDictionary() ? old_catalog.shallowCopy() : QOH::newDictionary();
        for (const char* k : ASSEMBLY_DROPPED_CATALOG) catalog.removeKey(k);
        catalog.replaceKey("/Type", QOH::newName("/Catalog"));
        catalog.replaceKey("/Pages", root);
        QOH trailer = base.getTrailer();
        trailer.replaceKey("/Root", base.makeIndirectObject(catalog));
        trailer.removeKey("/Encrypt");
        trailer.removeKey("/Info");
        retarget_old_pages(trailer, first_placement[0], std::set<QPDFObjGen>(ids[0].begin(), ids[0].end()),
                           root.getObjGen());
        base.updateAllPagesCache();
        return write_pdf(base, output, true);
    } catch (const std::exception& e) {
        return std::unexpected(path_error(output, pdf_error_text(e)));
    }
}

}  // namespace zk

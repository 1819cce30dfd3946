// Document information and XMP of PDF files, through qpdf.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <functional>
#include <memory>
#include <set>
#include <vector>

#include <qpdf/QPDF.hh>
#include <qpdf/FileInputSource.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFTokenizer.hh>
#include <qpdf/QPDFWriter.hh>

#include <fmt/format.h>

#include "core/metadata/metadata_routes.hpp"
#include "core/metadata/xmp.hpp"
#include "core/pdf/pdf_document.hpp"
#include "platform/text.hpp"
#include "platform/try.hpp"

namespace zk {

namespace {

constexpr int MAX_DEPTH = 64;

constexpr std::string_view LOCKED = "the PDF is password-protected";

// The library's message with the file named once: its own text names the
// file again, and a written copy by its hidden work name.
EngineError pdf_failure(const std::filesystem::path& input, const std::exception& e) {
    const auto* q = dynamic_cast<const QPDFExc*>(&e);
    const std::string detail = q != nullptr && !q->getMessageDetail().empty() ? q->getMessageDetail() : e.what();
    return product_error(fmt::format("{}: {}", input.string(), detail));
}

// `locked_error`: a document that needs a password to open is refused as
// encrypted rather than as unreadable.
EngineResult<std::shared_ptr<QPDF>> load(const std::filesystem::path& input, bool locked_error = false) {
    auto opened = open_with_size(input);
    if (!opened) return std::unexpected(product_error(fmt::format("{}: {}", input.string(), opened.error().text)));
    FILE* file = ::fdopen(opened->fd.get(), "rb");
    if (!file) return std::unexpected(product_error(fmt::format("{}: {}", input.string(), IoError::from_errno(errno).text)));
    opened->fd.release();
    auto doc = std::make_shared<QPDF>();
    try {
        doc->setSuppressWarnings(true);
        doc->processFile(input.c_str(), file, true, nullptr);
    } catch (const QPDFExc& e) {
        if (locked_error && e.getErrorCode() == qpdf_e_password) return std::unexpected(product_error(std::string(LOCKED)));
        return std::unexpected(pdf_failure(input, e));
    } catch (const std::exception& e) {
        return std::unexpected(pdf_failure(input, e));
    }
    return doc;
}

std::string latin1_to_utf8(std::string_view bytes) {
    std::string out;
    for (unsigned char c : bytes) append_utf8(out, c);
    return out;
}

std::string utf16be_to_utf8(std::string_view bytes) {
    std::string out;
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        char32_t u = (static_cast<unsigned char>(bytes[i]) << 8) | static_cast<unsigned char>(bytes[i + 1]);
        if (u >= 0xD800 && u <= 0xDBFF && i + 3 < bytes.size()) {
            char32_t lo = (static_cast<unsigned char>(bytes[i + 2]) << 8) | static_cast<unsigned char>(bytes[i + 3]);
            if (lo >= 0xDC00 && lo <= 0xDFFF) {
                append_utf8(out, 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00));
                i += 2;
                continue;
            }
        }
        append_utf8(out, (u >= 0xD800 && u <= 0xDFFF) ? U'\uFFFD' : u);
    }
    return out;
}

std::string pdf_text(std::string_view bytes) {
    if (bytes.size() >= 2 && bytes.starts_with("\xFE\xFF")) return utf16be_to_utf8(bytes.substr(2));
    return latin1_to_utf8(bytes);
}

std::string pdf_string_bytes(std::string_view text) {
    bool ascii = true;
    for (unsigned char c : text) ascii = ascii && c < 0x80;
    if (ascii) return std::string(text);
    std::string out = "\xFE\xFF";
    auto push = [&](char32_t u) {
        out += static_cast<char>((u >> 8) & 0xFF);
        out += static_cast<char>(u & 0xFF);
    };
    for (char32_t c : decode_utf8(text)) {
        if (c >= 0x10000) {
            c -= 0x10000;
            push(0xD800 + (c >> 10));
            push(0xDC00 + (c & 0x3FF));
        } else {
            push(c);
        }
    }
    return out;
}

// Visits every dictionary of the document: those of indirect objects and
// streams and the direct ones nested in them.
template <class Fn>
void each_dictionary(QPDF& doc, Fn&& fn) {
    std::function<void(QPDFObjectHandle, int)> walk = [&](QPDFObjectHandle h, int depth) {
        if (depth > MAX_DEPTH) return;
        QPDFObjectHandle dict = h.isStream() ? h.getDict() : h;
        if (dict.isDictionary()) {
            fn(dict);
            for (const auto& key : dict.getKeys()) {
                auto v = dict.getKey(key);
                if (!v.isIndirect() && (v.isDictionary() || v.isArray())) walk(v, depth + 1);
            }
        } else if (dict.isArray()) {
            for (int i = 0; i < dict.getArrayNItems(); ++i) {
                auto v = dict.getArrayItem(i);
                if (!v.isIndirect() && (v.isDictionary() || v.isArray())) walk(v, depth + 1);
            }
        }
    };
    for (auto& obj : doc.getAllObjects()) walk(obj, 0);
    walk(doc.getTrailer(), 0);
}

bool has_any_metadata(QPDF& doc) {
    bool found = false;
    each_dictionary(doc, [&](QPDFObjectHandle d) { found = found || d.hasKey("/Metadata"); });
    return found;
}

// The keys of the information dictionary in the order the file has them (the
// reader keeps its dictionaries sorted). Only for a dictionary stored as a
// plain object; empty when it cannot be read that way.
std::vector<std::string> info_key_order(QPDF& doc, const std::filesystem::path& input) {
    using T = QPDFTokenizer;
    QPDFObjectHandle ref = doc.getTrailer().getKey("/Info");
    if (!ref.isIndirect()) return {};
    auto xref = doc.getXRefTable();
    auto at = xref.find(ref.getObjGen());
    if (at == xref.end() || at->second.getType() != 1) return {};
    std::vector<std::string> keys;
    try {
        auto src = std::make_shared<FileInputSource>(input.c_str());
        src->seek(at->second.getOffset(), SEEK_SET);
        QPDFTokenizer tok;
        int depth = 0;
        bool want_key = true;
        int ref_ints = 0;  // integers of a possible "N G R" value seen so far
        for (int n = 0; n < 100000; ++n) {
            auto t = tok.readToken(src, input.string());
            const auto type = t.getType();
            if (type == T::tt_eof || type == T::tt_bad) return {};
            if (depth == 0) {  // "N G obj <<", N being the object looked for
                if (n == 0 && (type != T::tt_integer || t.getValue() != std::to_string(ref.getObjectID()))) return {};
                if (type == T::tt_dict_open) depth = 1;
                else if (type != T::tt_integer && !(type == T::tt_word && t.getValue() == "obj")) return {};
                continue;
            }
            if (depth > 1) {
                if (type == T::tt_dict_open || type == T::tt_array_open) ++depth;
                if (type == T::tt_dict_close || type == T::tt_array_close) --depth;
                continue;
            }
            if (type == T::tt_dict_close) return keys;
            if (want_key) {
                if (type == T::tt_name) {
                    keys.push_back(t.getValue());
                    want_key = false;
                    ref_ints = 0;
                } else if (type == T::tt_integer && ref_ints == 1) {
                    ref_ints = 2;
                } else if (type == T::tt_word && t.getValue() == "R" && ref_ints == 2) {
                    ref_ints = 0;
                } else {
                    return {};
                }
                continue;
            }
            want_key = true;
            ref_ints = type == T::tt_integer ? 1 : 0;
            if (type == T::tt_dict_open || type == T::tt_array_open) depth = 2;
        }
    } catch (const std::exception&) {
    }
    return {};
}

// The information dictionary's keys: in file order where it can be read,
// the rest after them.
std::vector<std::string> ordered_info_keys(QPDF& doc, QPDFObjectHandle info, const std::filesystem::path& input) {
    std::vector<std::string> out;
    const auto present = info.getKeys();
    for (auto& key : info_key_order(doc, input))
        if (present.contains(key) && std::find(out.begin(), out.end(), key) == out.end()) out.push_back(std::move(key));
    for (const auto& key : present)
        if (std::find(out.begin(), out.end(), key) == out.end()) out.push_back(key);
    return out;
}

std::string name_text(const std::string& key) { return to_valid_utf8(key.starts_with('/') ? key.substr(1) : key); }

// The information fields whose text the write sets, changes or removes.
std::vector<InfoChange> info_changes(QPDFObjectHandle old_info, QPDFObjectHandle new_info) {
    std::vector<InfoChange> changes;
    const auto text_of = [](QPDFObjectHandle dict, const std::string& key) -> std::optional<std::string> {
        if (!dict.isDictionary()) return std::nullopt;
        auto v = dict.getKey(key);
        if (!v.isString()) return std::nullopt;
        return pdf_text(v.getStringValue());
    };
    std::set<std::string> keys = new_info.getKeys();
    if (old_info.isDictionary())
        for (const auto& key : old_info.getKeys()) keys.insert(key);
    for (const auto& key : keys) {
        auto before = text_of(old_info, key);
        auto after = text_of(new_info, key);
        if (before != after) changes.push_back({name_text(key), std::move(after), std::move(before)});
    }
    return changes;
}

// The document's own XMP (the catalog's) follows its information fields,
// so that readers of either see the same. A packet that is no XML is left.
void update_document_xmp(QPDF& doc, const std::vector<InfoChange>& changes) {
    if (changes.empty()) return;
    QPDFObjectHandle stream = doc.getRoot().getKey("/Metadata");
    if (!stream.isStream()) return;
    std::string packet;
    try {
        auto data = stream.getStreamData(qpdf_dl_generalized);
        packet.assign(reinterpret_cast<const char*>(data->getBuffer()), data->getSize());
    } catch (const std::exception&) {
        return;
    }
    auto updated = xmp_with_info_changes(packet, changes);
    if (!updated) return;
    stream.replaceStreamData(*updated, QPDFObjectHandle::newNull(), QPDFObjectHandle::newNull());
}

}  // namespace

EngineResult<FileMetadata> read_pdf_metadata(const std::filesystem::path& input) {
    auto loaded = TRY(load(input));
    FileMetadata md;
    md.metadata_kind = MetadataKind::Pdf;
    try {
        QPDF& doc = *loaded;
        QPDFObjectHandle info = doc.getTrailer().getKey("/Info");
        if (info.isDictionary()) {
            for (const auto& key : ordered_info_keys(doc, info, input)) {
                auto v = info.getKey(key);
                if (!v.isString()) continue;
                MetadataEntry e;
                e.key = name_text(key);
                e.value = pdf_text(v.getStringValue());
                e.group.kind = MetadataGroup::Kind::File;
                e.source = TextTag{};
                e.editable = true;
                md.entries.push_back(std::move(e));
            }
        }
        // XMP may sit on pages, pictures and fonts too: one entry stands for
        // all of it, so that removing it removes every copy.
        if (has_any_metadata(doc)) {
            MetadataEntry e;
            e.key = "XMP";
            e.group.kind = MetadataGroup::Kind::File;
            e.source = WholeBlock{};
            md.entries.push_back(std::move(e));
        }
    } catch (const std::exception& e) {
        return std::unexpected(pdf_failure(input, e));
    }
    return md;
}

EngineResult<void> write_pdf_metadata(const FileMetadata& md, const std::filesystem::path& input,
                                      const std::filesystem::path& output) {
    auto loaded = TRY(load(input, true));
    QPDF& doc = *loaded;
    try {
        if (doc.isEncrypted()) return std::unexpected(product_error(std::string(LOCKED)));
        // A copy of a broken or empty page tree would be as broken.
        TRY(checked_page_ids(doc, input));
        auto info = QPDFObjectHandle::newDictionary();
        for (const auto& e : md.entries) {
            if (!std::holds_alternative<TextTag>(e.source)) continue;
            info.replaceKey("/" + e.key, QPDFObjectHandle::newString(pdf_string_bytes(e.value)));
        }
        QPDFObjectHandle trailer = doc.getTrailer();
        const std::vector<InfoChange> changes = info_changes(trailer.getKey("/Info"), info);
        if (!info.getKeys().empty()) trailer.replaceKey("/Info", doc.makeIndirectObject(info));
        else trailer.removeKey("/Info");
        if (!has_block_entry(md.entries, "XMP"))
            each_dictionary(doc, [](QPDFObjectHandle d) {
                if (d.hasKey("/Metadata")) d.removeKey("/Metadata");
            });
        else
            update_document_xmp(doc, changes);
    } catch (const std::exception& e) {
        return std::unexpected(pdf_failure(input, e));
    }
    try {
        // The writer copies only what the trailer reaches, so the old
        // information dictionary and orphaned XMP streams are left out.
        QPDFWriter w(doc, output.c_str());
        w.setPreserveUnreferencedObjects(false);
        w.write();
    } catch (const std::exception& e) {
        return std::unexpected(pdf_failure(input, e));
    }
    return {};
}

}  // namespace zk

#include "core/pdf/pdf_document.hpp"

#include <stdio.h>

#include <cmath>

#include <fmt/format.h>
#include <qpdf/QPDFExc.hh>

namespace zk {

namespace fs = std::filesystem;

namespace {

constexpr const char* INHERITABLE[] = {"/Resources", "/MediaBox", "/CropBox", "/Rotate"};
constexpr int MAX_ANCESTORS = 64;

EngineError path_error(const fs::path& path, std::string_view text) {
    return product_error(fmt::format("{}: {}", path.string(), text));
}

}  // namespace

std::string pdf_error_text(const std::exception& e) {
    if (const auto* q = dynamic_cast<const QPDFExc*>(&e); q != nullptr && !q->getMessageDetail().empty())
        return q->getMessageDetail();
    return e.what();
}

EngineResult<PdfDocument> load_pdf(const fs::path& path) {
    auto opened = open_with_size(path);
    if (!opened) return std::unexpected(path_error(path, opened.error().text));
    FILE* file = ::fdopen(opened->fd.get(), "rb");
    if (file == nullptr) return std::unexpected(path_error(path, IoError::from_errno(errno).text));
    opened->fd.release();
    try {
        auto doc = QPDF::create();
        doc->setSuppressWarnings(true);
        doc->processFile(path.c_str(), file, true, nullptr);
        if (doc->isEncrypted()) return std::unexpected(path_error(path, "the PDF is password-protected"));
        return doc;
    } catch (const QPDFExc& e) {
        if (e.getErrorCode() == qpdf_e_password)
            return std::unexpected(path_error(path, "the PDF is password-protected"));
        return std::unexpected(path_error(path, pdf_error_text(e)));
    } catch (const std::exception& e) {
        return std::unexpected(path_error(path, pdf_error_text(e)));
    }
}

EngineResult<std::vector<QPDFObjGen>> page_ids_in_order(QPDF& doc) {
    try {
        std::vector<QPDFObjGen> ids;
        for (auto& page : doc.getAllPages()) ids.push_back(page.getObjGen());
        return ids;
    } catch (const std::exception& e) {
        return std::unexpected(product_error(pdf_error_text(e)));
    }
}

QPDFObjectHandle page_dict_inherited(QPDF& doc, QPDFObjGen page) {
    QPDFObjectHandle result = QPDFObjectHandle::newDictionary();
    try {
        QPDFObjectHandle obj = doc.getObject(page);
        if (obj.isDictionary()) result = obj.shallowCopy();
        QPDFObjectHandle node = obj;
        for (int depth = 0; depth < MAX_ANCESTORS && node.isDictionary(); ++depth) {
            QPDFObjectHandle parent = node.getKey("/Parent");
            if (!parent.isIndirect() || !parent.isDictionary()) break;
            for (const char* key : INHERITABLE)
                if (!result.hasKey(key) && parent.hasKey(key)) result.replaceKey(key, parent.getKey(key));
            node = parent;
        }
    } catch (const std::exception&) {
        // A broken ancestor ends the walk; what was gathered stays.
    }
    return result;
}

std::optional<std::array<float, 4>> read_page_box(QPDFObjectHandle dict, QPDF* doc, std::string_view key) {
    try {
        if (!dict.isDictionary()) return std::nullopt;
        QPDFObjectHandle value = dict.getKey(std::string(key));
        if (value.isIndirect() && doc == nullptr) return std::nullopt;
        if (!value.isArray()) return std::nullopt;
        std::array<float, 4> box{};
        int n = 0;
        for (auto& item : value.getArrayAsVector()) {
            if (!item.isNumber() || (doc == nullptr && item.isIndirect())) continue;
            if (n == 4) return std::nullopt;
            box[static_cast<std::size_t>(n++)] = static_cast<float>(item.getNumericValue());
        }
        if (n != 4) return std::nullopt;
        return box;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::pair<float, float> page_size(QPDFObjectHandle dict) {
    auto box = read_page_box(dict, nullptr, "/CropBox");
    if (!box) box = read_page_box(dict, nullptr, "/MediaBox");
    if (!box) return {612.0f, 792.0f};
    return {std::fabs((*box)[2] - (*box)[0]), std::fabs((*box)[3] - (*box)[1])};
}

std::int64_t page_rotation(QPDFObjectHandle dict) {
    try {
        if (!dict.isDictionary()) return 0;
        QPDFObjectHandle r = dict.getKey("/Rotate");
        if (r.isIndirect() || !r.isInteger()) return 0;
        const long long v = r.getIntValue();
        return ((v % 360) + 360) % 360;
    } catch (const std::exception&) {
        return 0;
    }
}

}  // namespace zk

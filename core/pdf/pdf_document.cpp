/*
 * Opens PDF files with qpdf and reads page facts from them, turning the library's exceptions into
 * error values or defaults. load_pdf hands the parser a CachedFileSource, which serves its many
 * small reads from blocks held in memory, and refuses documents that need a password.
 * checked_page_ids then lists the pages in order and rejects a document without any, and
 * load_pdf_unless_refused joins both steps. page_dict_inherited builds a page dictionary completed
 * from its ancestors, which is what lets page_size and page_rotation, looking at a single
 * dictionary, see inherited values.
 */
#include "core/pdf/pdf_document.hpp"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <memory>
#include <stdexcept>

#include <fmt/format.h>
#include <qpdf/InputSource.hh>
#include <qpdf/QPDFExc.hh>

#include "core/catalog/readable.hpp"
#include "platform/try.hpp"

namespace zk {

namespace fs = std::filesystem;

namespace {

// The page attributes that a PDF page may take from a node above it in the page tree.
constexpr const char* INHERITABLE[] = {"/Resources", "/MediaBox", "/CropBox", "/Rotate"};
// Bounds the climb through /Parent, which in a damaged file can lead round in a circle.
constexpr int MAX_ANCESTORS = 64;

constexpr std::string_view PDF_LOCKED = "the PDF is password-protected";

EngineError path_error(const fs::path& path, std::string_view text) {
    return product_error(fmt::format("{}: {}", path.string(), text));
}

// The file read through a few cached blocks with pread. The PDF parser
// seeks before nearly every read; through stdio each seek is a system call
// and drops the buffer, which made loading cost more than the page work.
class CachedFileSource final : public InputSource {
public:
    // Takes over the descriptor. The size is fixed here, so data appended to the file later is not
    // seen.
    CachedFileSource(UniqueFd fd, std::uint64_t size, std::string name)
        : fd_(std::move(fd)), size_(static_cast<qpdf_offset_t>(size)), name_(std::move(name)) {}

    // Returns the offset of the first line-end character and leaves the position after the whole
    // run of them. In "ab\r\n\ncd" read from 0 it returns 2 and stops at 5. Without a line end it
    // returns the end of the file.
    qpdf_offset_t findAndSkipNextEOL() override {
        for (;;) {
            const qpdf_offset_t start = pos_;
            char buf[4096];
            const std::size_t len = read(buf, sizeof buf);
            if (len == 0) return pos_;
            const char* first = buf;
            const char* end = buf + len;
            const char* eol = std::find_if(first, end, [](char c) { return c == '\r' || c == '\n'; });
            if (eol == end) continue;
            const qpdf_offset_t result = start + (eol - buf);
            // The chunk read has moved the position up to 4096 bytes ahead, so it is set back to
            // just after the line end before the rest of the run is skipped.
            pos_ = result + 1;
            char c;
            while (read(&c, 1) == 1) {
                if (c != '\r' && c != '\n') {
                    unreadCh(c);
                    break;
                }
            }
            return result;
        }
    }
    std::string const& getName() const override { return name_; }
    qpdf_offset_t tell() override { return pos_; }
    void seek(qpdf_offset_t offset, int whence) override {
        qpdf_offset_t base = whence == SEEK_END ? size_ : whence == SEEK_CUR ? pos_ : 0;
        // Moving before byte 0 throws: offset -5 with SEEK_CUR at position 3 fails. Moving past
        // the end is allowed, and read then returns 0.
        if (offset < 0 && -offset > base) throw std::runtime_error(name_ + ": seek before the start of the file");
        pos_ = base + offset;
    }
    void rewind() override { pos_ = 0; }
    std::size_t read(char* buffer, std::size_t length) override {
        // A field of qpdf's InputSource that tells where the latest read began, so it has to be
        // set before the position moves.
        last_offset = pos_;
        std::size_t done = 0;
        // Goes block by block, so a read may cross a border: 20 bytes from position 32760 take 8
        // from block 0 and 12 from block 1.
        while (done < length && pos_ < size_) {
            const std::uint64_t index = static_cast<std::uint64_t>(pos_) / BLOCK;
            const std::size_t slot = block(index);
            const std::size_t size = sizes_[slot];
            const std::size_t at = static_cast<std::size_t>(static_cast<std::uint64_t>(pos_) - index * BLOCK);
            // The block ended earlier than the recorded size promised, as when the file was
            // shortened after opening; the read comes back short instead of looping forever.
            if (at >= size) break;
            const std::size_t n = std::min(length - done, size - at);
            std::memcpy(buffer + done, data_.get() + slot * BLOCK + at, n);
            done += n;
            pos_ += static_cast<qpdf_offset_t>(n);
        }
        return done;
    }
    // The character can be ignored because it is still in the file; stepping back makes the next
    // read deliver it again.
    void unreadCh(char) override {
        if (pos_ > 0) --pos_;
    }

private:
    static constexpr std::uint64_t BLOCK = 32768;
    // 32 slots of 32768 bytes make a cache of 1 MiB for each open document.
    static constexpr std::size_t SLOTS = 32;

    // The slot holding block `index`, read into it first when it is not.
    std::size_t block(std::uint64_t index) {
        // Every block has one possible slot: blocks 1 and 33 both use slot 1, and loading one
        // pushes out the other.
        const std::size_t slot = index % SLOTS;
        if (indexes_[slot] == index) return slot;
        // Marked as empty before the buffer is overwritten; if pread then fails and throws, the
        // old index would otherwise vouch for half-replaced data.
        indexes_[slot] = UINT64_MAX;
        char* data = data_.get() + slot * BLOCK;
        std::size_t got = 0;
        // pread may deliver less than asked, so it is repeated until the block is full or the file
        // ends. The last block is usually shorter, which is why sizes_ is kept.
        while (got < BLOCK) {
            const ssize_t n = ::pread(fd_.get(), data + got, BLOCK - got, static_cast<off_t>(index * BLOCK + got));
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) throw std::runtime_error(name_ + ": " + IoError::from_errno(errno).text);
            if (n == 0) break;
            got += static_cast<std::size_t>(n);
        }
        indexes_[slot] = index;
        sizes_[slot] = got;
        return slot;
    }

    UniqueFd fd_;
    qpdf_offset_t size_;
    std::string name_;
    // The position lives here and not in the descriptor, as pread takes its own offset.
    qpdf_offset_t pos_ = 0;
    std::array<std::uint64_t, SLOTS> indexes_ = filled_indexes();
    std::array<std::size_t, SLOTS> sizes_{};
    // Left unwritten until a block is read: a small document touches only
    // the pages it reads, where zeroing the whole cache cost more than
    // reading it.
    std::unique_ptr<char[]> data_ = std::make_unique_for_overwrite<char[]>(SLOTS * BLOCK);

    // UINT64_MAX means "nothing loaded". Zeros would not do: slot 0 would claim to hold block 0
    // before anything was read.
    static std::array<std::uint64_t, SLOTS> filled_indexes() {
        std::array<std::uint64_t, SLOTS> a;
        a.fill(UINT64_MAX);
        return a;
    }
};

}  // namespace

// Prefers qpdf's bare message, since what() also carries the file name, which path_error already
// puts in front. An empty detail falls back to what().
std::string pdf_error_text(const std::exception& e) {
    if (const auto* q = dynamic_cast<const QPDFExc*>(&e); q != nullptr && !q->getMessageDetail().empty())
        return q->getMessageDetail();
    return e.what();
}

EngineResult<PdfDocument> load_pdf(const fs::path& path) {
    auto opened = open_with_size(path);
    if (!opened) return std::unexpected(path_error(path, opened.error().text));
    try {
        auto doc = QPDF::create();
        doc->setSuppressWarnings(true);
        // The document shares ownership of the source and reads objects from it on demand, so the
        // file stays open as long as the document lives. The null password means that none is
        // given.
        doc->processInputSource(std::make_shared<CachedFileSource>(std::move(opened->fd), opened->size, path.string()),
                                nullptr);
        // A document that opens without a password (one with only an owner
        // password) is read decrypted and written without encryption; one
        // whose encryption the library cannot undo is refused.
        if (int r = 0, p = 0, v = 0; doc->isEncrypted()) {
            QPDF::encryption_method_e stream = QPDF::e_none, string = QPDF::e_none, file = QPDF::e_none;
            if (!doc->isEncrypted(r, p, v, stream, string, file) || stream == QPDF::e_unknown ||
                string == QPDF::e_unknown || file == QPDF::e_unknown)
                return std::unexpected(path_error(path, PDF_LOCKED));
        }
        return doc;
    } catch (const QPDFExc& e) {
        // A required password and a system error keep their own messages; other qpdf errors become
        // the general one for a damaged file. This handler must stand before the one for
        // std::exception, its base class.
        if (e.getErrorCode() == qpdf_e_password) return std::unexpected(path_error(path, PDF_LOCKED));
        if (e.getErrorCode() == qpdf_e_system) return std::unexpected(path_error(path, pdf_error_text(e)));
        // The parser's own words ("unable to find trailer dictionary ...")
        // say nothing to the user.
        return std::unexpected(path_error(path, unreadable_file_message(InputKind::Pdf, "the file is damaged")));
    } catch (const std::exception& e) {
        return std::unexpected(path_error(path, pdf_error_text(e)));
    }
}

EngineResult<std::optional<LoadedPdf>> load_pdf_unless_refused(const fs::path& path) {
    auto doc = TRY(load_pdf(path));
    auto ids = checked_page_ids(*doc, path);
    if (!ids) return std::unexpected(ids.error());
    // The ids are collected before the document is moved into the result. On success the optional
    // is always filled.
    return LoadedPdf{path, std::move(doc), std::move(*ids)};
}

std::optional<EngineError> refused_pdf_error(const fs::path& path) {
    // Runs the full load and page check and then discards the document, so the answer matches what
    // a real load would say.
    auto loaded = load_pdf_unless_refused(path);
    if (!loaded) return loaded.error();
    return std::nullopt;
}

EngineResult<std::vector<QPDFObjGen>> checked_page_ids(QPDF& doc, const fs::path& path) {
    auto ids = page_ids_in_order(doc);
    if (!ids) return std::unexpected(path_error(path, ids.error().text));
    if (ids->empty()) return std::unexpected(path_error(path, "the PDF has no pages"));
    return ids;
}

EngineResult<std::vector<QPDFObjGen>> page_ids_in_order(QPDF& doc) {
    try {
        std::vector<QPDFObjGen> ids;
        for (auto& page : doc.getAllPages()) ids.push_back(page.getObjGen());
        return ids;
    } catch (const std::exception&) {
        // A page tree the library cannot walk: its own words say nothing to
        // the user.
        return std::unexpected(product_error(unreadable_file_message(InputKind::Pdf, "the file is damaged")));
    }
}

QPDFObjectHandle page_dict_inherited(QPDF& doc, QPDFObjGen page) {
    QPDFObjectHandle result = QPDFObjectHandle::newDictionary();
    try {
        QPDFObjectHandle obj = doc.getObject(page);
        // The copy keeps the added keys out of the document's own page. An object that is not a
        // dictionary leaves the result an empty one, not an error.
        if (obj.isDictionary()) result = obj.shallowCopy();
        QPDFObjectHandle node = obj;
        for (int depth = 0; depth < MAX_ANCESTORS && node.isDictionary(); ++depth) {
            QPDFObjectHandle parent = node.getKey("/Parent");
            if (!parent.isIndirect() || !parent.isDictionary()) break;
            // A key already in the result is kept, so the nearest value wins: with /Rotate missing
            // on the page, 90 on its parent and 180 above that, the result has 90.
            for (const char* key : INHERITABLE)
                if (!result.hasKey(key) && parent.hasKey(key)) result.replaceKey(key, parent.getKey(key));
            node = parent;
        }
    } catch (const std::exception&) {
        // A broken ancestor ends the walk; what was gathered stays.
    }
    return result;
}

// The document is tested only for null: without one, an indirect value is refused and indirect
// items are skipped. Exactly four numbers must remain, so a fifth or a missing one gives no box,
// while items that are not numbers are passed over.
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

// Width and height from /CropBox, else /MediaBox, else 612 by 792. The corners may come in any
// order: [612 792 0 0] also gives 612 by 792. Rotation is not applied.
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
        // Brings the angle into 0 to 359, as % keeps the sign in C++: -90 becomes 270 and 450
        // becomes 90. It is not rounded to quarter turns.
        return ((v % 360) + 360) % 360;
    } catch (const std::exception&) {
        return 0;
    }
}

}  // namespace zk

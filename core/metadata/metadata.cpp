/*
 * Reads a file's metadata into a list of entries and writes an edited list back into a copy of the
 * file. The extension picks the reader, and the kind that reader stores in the FileMetadata later
 * picks the writer. For JPEG, PNG and WebP the EXIF fields become entries of their own, while
 * other metadata is listed as whole blocks that carry only a key and a size. The writers parse the
 * input again, rebuild the EXIF block from the entries and copy a listed block only if its entry
 * is still there, so deleting an entry deletes the data. Reader and writers must therefore derive
 * block keys in the same way.
 */
#include "core/metadata/metadata.hpp"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <array>
#include <map>

#include <fmt/format.h>

#include "core/metadata/exif_fields.hpp"
#include "core/metadata/metadata_routes.hpp"
#include "core/metadata/picture_container.hpp"
#include "core/output/naming.hpp"
#include "platform/io.hpp"
#include "platform/text.hpp"
#include "platform/try.hpp"

namespace zk {

namespace {

// The length is given because the text holds NUL bytes; without it the view would end after
// "Exif".
constexpr std::string_view EXIF_HEADER("Exif\0\0", 6);
constexpr std::string_view TRAILER_KEY = "Trailer";
constexpr std::string_view MPF_KEY = "MPF";

// The value is only a size for display. The block's bytes stay in the input, and the entry's
// presence tells the writers to copy them.
MetadataEntry block_entry(std::string key, std::size_t size) {
    MetadataEntry e;
    e.key = std::move(key);
    e.value = fmt::format("{} bytes", size);
    e.group.kind = MetadataGroup::Kind::File;
    e.source = WholeBlock{};
    e.editable = false;
    return e;
}

bool is_text_chunk(const Chunk& c) { return c.type == "tEXt" || c.type == "zTXt" || c.type == "iTXt"; }

// A text chunk starts with its keyword, ended by a NUL; without one the whole data is taken.
// write_png calls this again to find the entry, so both sides agree even where invalid UTF-8 was
// replaced.
std::string png_keyword(const Chunk& c) {
    std::string_view d = c.data;
    return to_valid_utf8(d.substr(0, d.find('\0')));
}

// PNG chunks that describe the picture itself; any other ancillary chunk is
// private data of some program (content credentials, previews, ...) and is
// listed as a block of its own.
bool is_png_picture_chunk(std::string_view type) {
    static constexpr std::array<std::string_view, 27> kept{
        "IHDR", "PLTE", "IDAT", "IEND", "tRNS", "cHRM", "gAMA", "iCCP", "sBIT", "sRGB", "cICP", "mDCV", "mDCv", "cLLI",
        "cLLi", "bKGD", "hIST", "pHYs", "sPLT", "tIME", "acTL", "fcTL", "fdAT", "oFFs", "pCAL", "sCAL", "sTER"};
    // In PNG an upper-case first letter marks a critical chunk, so even an unknown one is kept.
    if (type.size() == 4 && type[0] >= 'A' && type[0] <= 'Z') return true;  // critical: needed to decode
    return std::find(kept.begin(), kept.end(), type) != kept.end();
}

// Apple's parallel-decoding hint points at IDAT by offset, which moves when
// any chunk before it changes, so it never survives a rewrite.
constexpr std::string_view PNG_IDAT_HINT = "iDOT";

// Text chunks have keys of their own, eXIf is rebuilt from the fields and the IDAT hint is always
// dropped, so none of these counts as private here.
bool is_png_private_chunk(const Chunk& c) {
    return !is_text_chunk(c) && c.type != "eXIf" && c.type != PNG_IDAT_HINT && !is_png_picture_chunk(c.type);
}

// WebP chunks that hold the picture or describe it; any other chunk is
// listed as a block of its own.
bool is_webp_picture_chunk(std::string_view type) {
    // Types are four bytes, so "VP8 " needs its blank to match. EXIF and XMP are missing on
    // purpose: both are metadata and have to be removable.
    static constexpr std::array<std::string_view, 7> kept{"VP8X", "VP8 ", "VP8L", "ALPH", "ANIM", "ANMF", "ICCP"};
    return std::find(kept.begin(), kept.end(), type) != kept.end();
}

std::string webp_block_key(std::string_view type) {
    if (type == "XMP ") return "XMP";
    // Short WebP types are padded with blanks, which the listed key leaves out: "ABC " shows as
    // "ABC".
    std::string key(type);
    while (!key.empty() && key.back() == ' ') key.pop_back();
    return to_valid_utf8(key);
}

std::vector<MetadataEntry> container_blocks(const PictureContainer& c) {
    std::vector<MetadataEntry> out;
    if (c.kind == ContainerKind::Jpeg) {
        auto mpf = jpeg_mpf_index(c.jpeg);
        for (const auto& seg : c.jpeg.head) {
            std::string key = jpeg_block_key(seg);
            if (key.empty()) continue;
            std::size_t size = seg.payload.size();
            // The MPF segment is just an index. The size shown is that of the pictures it points
            // to, which leave the file together with it.
            if (key == MPF_KEY && mpf) {
                size = 0;
                for (const auto& img : mpf->images) size += img.size;
            }
            out.push_back(block_entry(std::move(key), size));
        }
        // The indexed pictures lie in the trailer and are already counted under MPF. With a
        // trailer of 5000 bytes and pictures ending at 4200, "Trailer" shows 800 bytes; if they
        // fill it, there is no such entry.
        std::size_t covered = mpf ? mpf->covered_end : 0;
        if (c.jpeg.trailer.size() > covered)
            out.push_back(block_entry(std::string(TRAILER_KEY), c.jpeg.trailer.size() - covered));
    } else if (c.kind == ContainerKind::Png) {
        for (const auto& ch : c.chunks) {
            if (is_text_chunk(ch)) out.push_back(block_entry(png_keyword(ch), ch.data.size()));
            else if (is_png_private_chunk(ch)) out.push_back(block_entry(to_valid_utf8(ch.type), ch.data.size()));
        }
        if (!c.png_trailer.empty()) out.push_back(block_entry(std::string(TRAILER_KEY), c.png_trailer.size()));
    } else {
        for (const auto& ch : c.chunks)
            if (ch.type != "EXIF" && !is_webp_picture_chunk(ch.type))
                out.push_back(block_entry(webp_block_key(ch.type), ch.data.size()));
    }
    return out;
}

EngineResult<FileMetadata> read_picture(const std::filesystem::path& input) {
    auto container = TRY(read_picture_container(input));
    FileMetadata md;
    md.metadata_kind = MetadataKind::Picture;
    if (auto exif = container_exif(container)) {
        // Lenient reading: the fields ahead of a damaged spot are still listed. The byte order is
        // remembered so that write_picture rebuilds the block in the same one.
        auto listing = exif_listing(*exif, false);
        md.entries = std::move(listing.entries);
        md.little_endian = listing.little_endian;
    }
    auto blocks = container_blocks(container);
    md.entries.insert(md.entries.end(), std::make_move_iterator(blocks.begin()), std::make_move_iterator(blocks.end()));
    return md;
}

EngineResult<FileMetadata> read_other_picture(const std::filesystem::path& input) {
    auto bytes = read_file_bytes(input);
    if (!bytes) return std::unexpected(EngineError::from_io(bytes.error()));
    FileMetadata md;
    md.metadata_kind = MetadataKind::OtherPicture;
    if (auto exif = locate_file_exif(*bytes)) {
        // Strict reading: a damaged block lists nothing. The fields are then locked, because
        // write_by_kind refuses this kind of picture.
        md.entries = exif_listing(*exif, true).entries;
        for (auto& e : md.entries) e.editable = false;
    }
    return md;
}

// A JFIF segment without the small preview picture it may carry: that
// preview is never listed, so it must not outlive the metadata around it.
JpegSegment without_jfif_preview(JpegSegment seg) {
    constexpr std::size_t BARE = 14;  // "JFIF\0", version, units, densities, preview size
    if (jpeg_segment_kind(seg) == JpegSegmentKind::Jfif && seg.payload.size() > BARE) {
        // The preview's pixels follow byte 14. Cutting them off and zeroing its width and height
        // in bytes 12 and 13 leaves a segment that truthfully announces no preview.
        seg.payload.resize(BARE);
        seg.payload[12] = seg.payload[13] = '\0';
    }
    return seg;
}

// A JPEG secondary picture with only what it needs to be decoded and shown:
// its own metadata (a copy of the camera's, location included) goes.
std::optional<std::string> clean_secondary_picture(std::string_view bytes) {
    auto parsed = parse_picture_container(std::string(bytes));
    if (!parsed || parsed->kind != ContainerKind::Jpeg) return std::nullopt;
    JpegParts parts = std::move(parsed->jpeg);
    // Segments are kept by a list of wanted kinds, so a kind unknown here is removed and not
    // carried along.
    std::erase_if(parts.head, [](const JpegSegment& s) {
        auto k = jpeg_segment_kind(s);
        return k != JpegSegmentKind::Image && k != JpegSegmentKind::Jfif && k != JpegSegmentKind::Icc &&
               k != JpegSegmentKind::Mpf && k != JpegSegmentKind::Adobe;
    });
    for (auto& seg : parts.head) seg = without_jfif_preview(std::move(seg));
    // Whatever followed the picture's own end would otherwise travel along inside it.
    parts.trailer.clear();
    auto out = serialize_jpeg(parts);
    if (!out) return std::nullopt;
    return std::move(*out);
}

// Builds a new segment list from the old one, then cleans the secondary pictures, then serializes.
// `mpf_at` follows the MPF segment's place in the new list, since dropped and added segments shift
// it.
EngineResult<std::string> write_jpeg(const JpegParts& parts, const std::vector<MetadataEntry>& entries,
                                     const std::string& exif) {
    JpegParts out;
    out.scan = parts.scan;
    bool inserted = false;
    std::optional<std::size_t> mpf_at;
    const auto mpf = jpeg_mpf_index(parts);
    const bool keep_mpf = has_block_entry(entries, MPF_KEY);
    auto exif_segment = [&] { return JpegSegment{0xE1, true, std::string(EXIF_HEADER) + exif, 0}; };
    for (std::size_t i = 0; i < parts.head.size(); ++i) {
        const auto& seg = parts.head[i];
        const auto kind = jpeg_segment_kind(seg);
        // The new EXIF takes the place of the first old segment, and further ones are dropped.
        // With no fields left, nothing takes its place.
        if (kind == JpegSegmentKind::Exif) {
            if (!inserted && !exif.empty()) out.head.push_back(exif_segment());
            inserted = true;
            continue;
        }
        std::string key = jpeg_block_key(seg);
        // A segment with an empty key was never listed, so it cannot have been deleted and is
        // kept.
        if (!key.empty() && !has_block_entry(entries, key)) continue;
        if (kind == JpegSegmentKind::Mpf && mpf && mpf->segment == i) mpf_at = out.head.size();
        out.head.push_back(without_jfif_preview(seg));
    }
    if (!inserted && !exif.empty()) {
        std::size_t at = 0;
        while (at < out.head.size() && jpeg_segment_kind(out.head[at]) == JpegSegmentKind::Jfif) ++at;
        out.head.insert(out.head.begin() + static_cast<std::ptrdiff_t>(at), exif_segment());
        // With JFIF at 0 and MPF at 1, EXIF goes in at 1 and the MPF index moves to 2.
        if (mpf_at && *mpf_at >= at) ++*mpf_at;
    }

    std::string_view trailer = parts.trailer;
    std::vector<std::string> images;
    if (mpf && keep_mpf) {
        for (const auto& img : mpf->images) {
            auto cleaned = clean_secondary_picture(trailer.substr(img.offset, img.size));
            if (!cleaned) {
                // A picture we cannot clean is not kept with its metadata.
                images.clear();
                // The index goes with the pictures, as it would otherwise point at data that is
                // not written. The primary picture is still saved.
                out.head.erase(out.head.begin() + static_cast<std::ptrdiff_t>(*mpf_at));
                mpf_at.reset();
                break;
            }
            images.push_back(std::move(*cleaned));
        }
    }
    std::string_view tail;
    // The tail starts behind the indexed pictures, so keeping "Trailer" does not bring back
    // pictures whose MPF entry was deleted. The clamp matters because substr throws when the start
    // lies beyond the end.
    if (has_block_entry(entries, TRAILER_KEY)) tail = trailer.substr(mpf ? std::min<std::size_t>(mpf->covered_end, trailer.size()) : 0);
    auto bytes = serialize_jpeg_with_images(out, mpf_at, images, tail);
    if (!bytes) return std::unexpected(product_error(bytes.error()));
    return std::move(*bytes);
}

std::string write_png(const PictureContainer& c, const std::vector<MetadataEntry>& entries, const std::string& exif) {
    std::vector<Chunk> out;
    bool inserted = false;
    for (const auto& ch : c.chunks) {
        if (ch.type == "eXIf" || ch.type == PNG_IDAT_HINT) continue;
        // Entries are matched by key alone, so chunks sharing a keyword all stay while one entry
        // with that key remains.
        if (is_text_chunk(ch) && !has_block_entry(entries, png_keyword(ch))) continue;
        if (is_png_private_chunk(ch) && !has_block_entry(entries, to_valid_utf8(ch.type))) continue;
        // EXIF goes ahead of the first IDAT, or ahead of IEND if there was none. `inserted`
        // matters because picture data is often split over several IDAT chunks.
        if (!inserted && !exif.empty() && (ch.type == "IDAT" || ch.type == "IEND")) {
            out.push_back({"eXIf", exif});
            inserted = true;
        }
        out.push_back(ch);
    }
    return serialize_png(out, has_block_entry(entries, TRAILER_KEY) ? std::string_view(c.png_trailer) : "");
}

// Filters the chunks, puts in the new EXIF and then brings the VP8X header in line with the
// result. That order matters, because the header's flags are read off the finished chunk list.
EngineResult<std::string> write_webp(const PictureContainer& c, const std::vector<MetadataEntry>& entries,
                                     const std::string& exif) {
    std::vector<Chunk> out;
    bool inserted = false;
    for (const auto& ch : c.chunks) {
        if (ch.type == "EXIF") {
            if (!inserted && !exif.empty()) out.push_back({"EXIF", exif});
            inserted = true;
            continue;
        }
        if (!is_webp_picture_chunk(ch.type) && !has_block_entry(entries, webp_block_key(ch.type))) continue;
        out.push_back(ch);
    }
    if (!inserted && !exif.empty()) {
        // EXIF belongs before XMP in a WebP file; without XMP the search ends at the end and the
        // chunk is appended.
        auto xmp = std::find_if(out.begin(), out.end(), [](const Chunk& ch) { return ch.type == "XMP "; });
        out.insert(xmp, {"EXIF", exif});
    }
    auto has = [&](std::string_view type) {
        return std::any_of(out.begin(), out.end(), [&](const Chunk& ch) { return ch.type == type; });
    };
    auto vp8x = std::find_if(out.begin(), out.end(), [](const Chunk& ch) { return ch.type == "VP8X"; });
    // A simple WebP file has no VP8X chunk, but EXIF and XMP need one, so it is built from the
    // canvas size found in the picture data.
    if (vp8x == out.end() && (has("EXIF") || has("XMP "))) {
        auto canvas = webp_canvas(out);
        if (!canvas || canvas->width == 0 || canvas->height == 0)
            return std::unexpected(product_error("the WebP file's canvas size cannot be read"));
        std::string d(10, '\0');
        d[0] = static_cast<char>((canvas->alpha ? 0x10 : 0) | (has("ICCP") ? 0x20 : 0));
        for (int i = 0; i < 3; ++i) {
            // Width and height are stored less one, in three bytes each, lowest first. A width of
            // 1000 becomes 999, or 0x0003E7, stored as E7 03 00. The check for zero above keeps
            // the subtraction from wrapping around.
            d[4 + i] = static_cast<char>(((canvas->width - 1) >> (8 * i)) & 0xFF);
            d[7 + i] = static_cast<char>(((canvas->height - 1) >> (8 * i)) & 0xFF);
        }
        out.insert(out.begin(), {"VP8X", d});
        // The insertion invalidates earlier iterators, so `vp8x` is set again before the flags are
        // changed through it.
        vp8x = out.begin();
    }
    if (vp8x != out.end() && !vp8x->data.empty()) {
        // Both metadata bits are cleared and set afresh from the chunks present; the others stay.
        // A value of 0x2C whose EXIF was dropped but XMP kept becomes 0x24.
        auto flags = static_cast<unsigned char>(vp8x->data[0]) & ~0x0Cu;
        if (has("EXIF")) flags |= 0x08;
        if (has("XMP ")) flags |= 0x04;
        vp8x->data[0] = static_cast<char>(flags);
    }
    return serialize_webp(out);
}

EngineResult<void> write_output_bytes(const std::filesystem::path& output, std::string_view bytes) {
    // The mode applies only when the file is created; a work file made beforehand keeps the mode
    // it has.
    UniqueFd fd(::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (!fd.valid()) return std::unexpected(EngineError::from_io(IoError::from_errno(errno)));
    if (auto w = write_all(fd.get(), bytes); !w) return std::unexpected(EngineError::from_io(w.error()));
    return {};
}

EngineResult<void> write_picture(const FileMetadata& md, const std::filesystem::path& input,
                                 const std::filesystem::path& output) {
    // The input is parsed again because block entries hold no bytes; the picture data and the kept
    // blocks come from here.
    auto container = TRY(read_picture_container(input));
    auto exif = build_exif_block(md.entries, md.little_endian);
    if (!exif) return std::unexpected(product_error(exif.error()));
    // A JPEG segment's length field goes up to 65535 and counts its own two bytes, leaving 65533.
    // The six-byte header takes its share, so the EXIF block itself may have 65527 bytes.
    if (container.kind == ContainerKind::Jpeg && exif->size() + EXIF_HEADER.size() > 65533)
        return std::unexpected(product_error("the EXIF fields do not fit into one JPEG segment"));
    EngineResult<std::string> bytes;
    switch (container.kind) {
    case ContainerKind::Jpeg: bytes = write_jpeg(container.jpeg, md.entries, *exif); break;
    case ContainerKind::Png: bytes = write_png(container, md.entries, *exif); break;
    case ContainerKind::WebP: bytes = write_webp(container, md.entries, *exif); break;
    }
    // The new file is complete in memory before the output is opened, so an error in building it
    // leaves the output untouched.
    return write_output_bytes(output, TRY(std::move(bytes)));
}

const CancelFlag& never_cancelled() {
    // Static, because the callers receive a reference that has to outlive this call.
    static const CancelFlag flag{false};
    return flag;
}

}  // namespace

std::string MetadataGroup::name() const {
    switch (kind) {
    case Kind::File: return "file";
    case Kind::Image: return "image";
    case Kind::Exif: return "exif";
    case Kind::Gps: return "gps";
    case Kind::Interop: return "interop";
    case Kind::Track: {
        // The second track of kind "Audio" in the whole file's count becomes "track2-audio"; the
        // number is the stream's position, not its rank among audio tracks.
        return fmt::format("track{}-{}", number, ascii_lower(track_kind));
    }
    case Kind::Chapter: return fmt::format("chapter{}", number);
    }
    return "file";
}

// The writers' test for keeping a block. Only WholeBlock entries count, so an EXIF field or text
// tag that happens to have the same key keeps nothing alive.
bool has_block_entry(const std::vector<MetadataEntry>& entries, std::string_view key) {
    return std::any_of(entries.begin(), entries.end(), [&](const MetadataEntry& e) {
        return std::holds_alternative<WholeBlock>(e.source) && e.key == key;
    });
}

// Block entries go too, so a picture writer then drops the listed blocks as well. The check for
// IFD 0 matters because another directory may hold the same tag for a different image.
void keep_orientation_only(FileMetadata& md) {
    std::erase_if(md.entries, [](const MetadataEntry& e) {
        const auto* f = std::get_if<ExifField>(&e.source);
        return !(f && f->tag == 274 && f->context == ExifContext::Tiff && f->ifd == 0);
    });
}

// Only EXIF fields are judged; block entries and text tags pass through unchanged. Tag numbers
// mean something only within their directory, hence one list for each context, while every GPS
// field goes without a list.
void drop_identifying_tags(FileMetadata& md) {
    static constexpr std::array<std::uint16_t, 3> tiff_tags{271, 272, 305};
    static constexpr std::array<std::uint16_t, 8> exif_tags{37500, 42016, 42032, 42033, 42034, 42035, 42036, 42037};
    std::erase_if(md.entries, [](const MetadataEntry& e) {
        const auto* f = std::get_if<ExifField>(&e.source);
        if (!f) return false;
        if (e.group.kind == MetadataGroup::Kind::Gps || f->context == ExifContext::Gps) return true;
        if (f->context == ExifContext::Tiff)
            return std::find(tiff_tags.begin(), tiff_tags.end(), f->tag) != tiff_tags.end();
        if (f->context == ExifContext::Exif)
            return std::find(exif_tags.begin(), exif_tags.end(), f->tag) != exif_tags.end();
        return false;
    });
}

// One name for each entry, in the same order, so index i fits both lists. Repeats get a counter: a
// second "file/Comment" becomes "file/Comment#2", while the first stays plain.
std::vector<std::string> metadata_field_names(const FileMetadata& md) {
    std::vector<std::string> out;
    std::map<std::string, std::size_t> seen;
    for (const auto& e : md.entries) {
        std::string name = e.group.name() + "/" + e.key;
        std::size_t n = ++seen[name];
        out.push_back(n > 1 ? fmt::format("{}#{}", name, n) : name);
    }
    return out;
}

// The extension alone decides, without a look at the content. Any extension not named here, or
// none, goes to FFmpeg, which answers with an error if it finds no stream.
EngineResult<FileMetadata> read_metadata(const ToolInventory& inventory, const std::filesystem::path& input,
                                         const CancelFlag& cancel) {
    const std::string ext = lower_extension(input);
    if (ext == "jpg" || ext == "jpeg" || ext == "png" || ext == "webp") return read_picture(input);
    if (ext == "tif" || ext == "tiff" || ext == "heic" || ext == "heif" || ext == "avif") return read_other_picture(input);
    if (ext == "pdf") return read_pdf_metadata(input);
    return read_media_metadata(inventory, input, cancel);
}

EngineResult<FileMetadata> read_metadata(const ToolInventory& inventory, const std::filesystem::path& input) {
    return read_metadata(inventory, input, never_cancelled());
}

namespace {

EngineResult<void> write_by_kind(const FileMetadata& md, const ToolInventory& inventory,
                                 const std::filesystem::path& input, const std::filesystem::path& output,
                                 const CancelFlag& cancel) {
    switch (md.metadata_kind) {
    case MetadataKind::OtherPicture: return std::unexpected(product_error("this image format's metadata cannot be written"));
    case MetadataKind::Picture: return write_picture(md, input, output);
    case MetadataKind::Pdf: return write_pdf_metadata(md, input, output);
    case MetadataKind::Media: return write_media_metadata(md, inventory, input, output, cancel);
    }
    // Reached only if the kind holds a value outside the enumeration; each named kind returns
    // above.
    return std::unexpected(product_error("this file's metadata cannot be written"));
}

}  // namespace

EngineResult<void> write_metadata(const FileMetadata& md, const ToolInventory& inventory,
                                  const std::filesystem::path& input, const std::filesystem::path& output,
                                  const CancelFlag& cancel) {
    // This kind is always refused, so the error comes back before a work file is made.
    if (md.metadata_kind == MetadataKind::OtherPicture) return write_by_kind(md, inventory, input, output, cancel);
    // The copy is made under a hidden work name of the same extension and
    // moves onto `output` only when whole: a writer that fails halfway
    // leaves neither a partial file nor an emptied one.
    const std::string ext = output.extension().empty() ? std::string() : output.extension().string().substr(1);
    auto work = create_work_file(output.parent_path(), ext);
    if (!work) return std::unexpected(EngineError::from_io(work.error()));
    TempPaths temps;
    temps.add(*work);
    if (auto written = write_by_kind(md, inventory, input, *work, cancel); !written) return written;
    // Until here `output` has not been touched, so an earlier failure leaves what was there as it
    // was. The work file sits in the same folder, so the move stays within one file system.
    if (auto moved = rename_with_retry(*work, output); !moved) return std::unexpected(EngineError::from_io(moved.error()));
    // The work name no longer exists after the move, so the cleanup has to let go of it.
    temps.release(*work);
    return {};
}

EngineResult<void> write_metadata(const FileMetadata& md, const ToolInventory& inventory,
                                  const std::filesystem::path& input, const std::filesystem::path& output) {
    return write_metadata(md, inventory, input, output, never_cancelled());
}

}  // namespace zk

// The EXIF Orientation tag through libexif.

#include <cstring>
#include <string>

#include "codec/exif_library.hpp"
#include "codec/formats.hpp"

namespace zk::codec_detail {

// The answer is always 1 to 8: a block under 8 bytes, an absent tag, a tag of another type and a
// value outside the range all give 1.
std::uint32_t exif_orientation_of(Bytes exif) {
    if (exif.size() < 8) return 1;
    // libexif expects the "Exif\0\0" header; PNG and WebP store the bare block.
    std::string buffer;
    const unsigned char* data = exif.data();
    std::size_t size = exif.size();
    // The size test above guarantees the six bytes compared here. A bare block is copied behind a
    // header, and the copy has to live until the load below.
    if (std::memcmp(data, "Exif\0\0", 6) != 0) {
        buffer.reserve(size + 6);
        buffer.append("Exif\0\0", 6);
        buffer.append(reinterpret_cast<const char*>(data), size);
        data = reinterpret_cast<const unsigned char*>(buffer.data());
        size = buffer.size();
    }
    ExifData* ed = exif_library().exif_data_new();
    if (!ed) return 1;
    // While this option is set libexif may alter tags as it loads, so it is cleared before the
    // data goes in.
    exif_library().exif_data_unset_option(ed, EXIF_DATA_OPTION_FOLLOW_SPECIFICATION);
    exif_library().exif_data_load_data(ed, data, static_cast<unsigned int>(size));
    std::uint32_t value = 1;
    if (ExifEntry* e = exif_library().exif_content_get_entry(ed->ifd[EXIF_IFD_0], EXIF_TAG_ORIENTATION)) {
        const ExifByteOrder order = exif_library().exif_data_get_byte_order(ed);
        if (e->format == EXIF_FORMAT_SHORT && e->components >= 1 && e->size >= 2)
            value = exif_library().exif_get_short(e->data, order);
        else if (e->format == EXIF_FORMAT_LONG && e->components >= 1 && e->size >= 4)
            value = exif_library().exif_get_long(e->data, order);
    }
    // The entry belongs to this data, so the value is copied out before the release.
    exif_library().exif_data_unref(ed);
    return value >= 1 && value <= 8 ? value : 1;
}

}  // namespace zk::codec_detail

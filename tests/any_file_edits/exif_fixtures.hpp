#pragma once
// Pictures with hand-made EXIF blocks, for fields that the usual tools will
// not write (the same tag twice in one directory).
#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/metadata_fixtures.hpp"  // be16, be32

namespace zk::test {

struct ExifText {
    std::uint16_t tag;
    std::string text;
};

// A big-endian TIFF structure whose first directory holds the Orientation
// (a SHORT) and then the texts in the order given, values after the
// directory.
inline std::string exif_block(std::uint16_t orientation, const std::vector<ExifText>& texts) {
    const std::uint32_t count = 1 + static_cast<std::uint32_t>(texts.size());
    std::string dir = be16(count) + be16(274) + be16(3) + be32(1) + be16(orientation) + be16(0);
    std::string data;
    const std::uint32_t data_at = 8 + 2 + 12 * count + 4;
    for (const auto& t : texts) {
        const std::string value = t.text + '\0';
        dir += be16(t.tag) + be16(2) + be32(static_cast<std::uint32_t>(value.size()));
        if (value.size() <= 4) {
            dir += value + std::string(4 - value.size(), '\0');
        } else {
            dir += be32(data_at + static_cast<std::uint32_t>(data.size()));
            data += value;
            if (data.size() % 2) data += '\0';
        }
    }
    return std::string("MM\0*", 4) + be32(8) + dir + be32(0) + data;
}

// The JPEG with an APP1 EXIF segment holding `tiff` right after its start.
inline std::string jpeg_with_exif(const std::string& jpeg, const std::string& tiff) {
    const std::string payload = std::string("Exif\0\0", 6) + tiff;
    return jpeg.substr(0, 2) + "\xFF\xE1" + be16(static_cast<std::uint32_t>(payload.size() + 2)) + payload +
           jpeg.substr(2);
}

}  // namespace zk::test

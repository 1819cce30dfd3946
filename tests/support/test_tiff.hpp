#pragma once
// TIFF files of several directories for the tests (FFmpeg writes one picture
// per file). Needs libtiff linked into the test.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <cstdint>
#include <filesystem>
#include <vector>

namespace zk::test {

// 8 x 8 grey pages, one grey level each; with `preview`, the directories
// after the first are 4 x 4 reduced copies rather than pages.
inline void write_tiff_pages(const std::filesystem::path& path, int directories, bool preview) {
    TIFF* t = TIFFOpen(path.c_str(), "w");
    ASSERT_TRUE(t);
    for (int d = 0; d < directories; ++d) {
        const bool reduced = preview && d > 0;
        const std::uint32_t side = reduced ? 4 : 8;
        TIFFSetField(t, TIFFTAG_IMAGEWIDTH, side);
        TIFFSetField(t, TIFFTAG_IMAGELENGTH, side);
        TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
        TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
        TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(t, TIFFTAG_SUBFILETYPE, reduced ? FILETYPE_REDUCEDIMAGE : FILETYPE_PAGE);
        std::vector<std::uint8_t> row(side, static_cast<std::uint8_t>(60 * d + 30));
        for (std::uint32_t y = 0; y < side; ++y) TIFFWriteScanline(t, row.data(), y, 0);
        TIFFWriteDirectory(t);
    }
    TIFFClose(t);
}

}  // namespace zk::test

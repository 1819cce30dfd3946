/*
 * Builds a PDF of five fixed objects (catalog, page list, page, image, page content) as one string
 * in memory. RGB rows go through deflate_into first, while a JPEG is embedded as it stands and
 * only searched for its component count. Each object's byte offset is noted as it is appended,
 * because the cross-reference table at the end is made from those offsets.
 */
#include "codec/image_pdf.hpp"

#include <array>

#include <fmt/format.h>

#include "codec/zlib_strips.hpp"
#include "platform/try.hpp"

namespace zk {

std::string pdf_points(std::uint32_t pixels) {
    // Three quarters of a whole number ends in .00, .25, .50 or .75, so two decimals lose nothing.
    // The loop stops at the point: "480.00" becomes "480." and then "480", its own zero kept.
    std::string s = fmt::format("{:.2f}", pixels * 0.75);
    while (!s.empty() && s.back() == '0') s.pop_back();
    if (!s.empty() && s.back() == '.') s.pop_back();
    return s;
}

namespace {

// Level 6 as the format asks; the rows are deflated on several threads
// into one zlib stream.
IoResult<void> deflate_into(std::string& out, const PdfPicture& picture) {
    const std::size_t row = std::size_t(picture.width) * 3;
    // The row reader below does no bounds check of its own, so short data has to be turned away
    // here.
    if (picture.data.size() < row * picture.height)
        return std::unexpected(IoError::custom(std::errc::invalid_argument, "the picture data is cut short"));
    const auto* data = picture.data.data();
    const int rc = codec_detail::deflate_rows(out, picture.height, row, 6, [&](std::uint32_t) {
        return [&](std::uint32_t y) { return std::span<const std::uint8_t>(data + row * y, row); };
    });
    if (rc != Z_OK)
        return std::unexpected(IoError::custom(std::errc::io_error, fmt::format("compression failed ({})", rc)));
    return {};
}

}  // namespace

IoResult<std::string> write_image_pdf(const PdfPicture& picture) {
    const bool jpeg = picture.kind == PdfPicture::Kind::Jpeg;
    const std::string pw = pdf_points(picture.width), ph = pdf_points(picture.height);
    // Declared outside the branch because image_data may view it until the output is built.
    std::string stream;
    std::string_view image_data;
    if (!jpeg) {
        TRY(deflate_into(stream, picture));
        image_data = stream;
    } else {
        image_data = {reinterpret_cast<const char*>(picture.data.data()), picture.data.size()};
    }
    const char* colour = "DeviceRGB";
    // A one-component JPEG decodes to one sample per pixel, where DeviceRGB would take three.
    if (jpeg && jpeg_component_count(picture.data) == 1) colour = "DeviceGray";
    // An image fills the unit square in PDF, so the matrix stretches it to the page size.
    const std::string content = fmt::format("q {} 0 0 {} 0 0 cm /Im0 Do Q", pw, ph);

    std::string out;
    out.reserve(image_data.size() + 1024);
    // The four bytes above 127 in the comment line tell other tools that the file is binary.
    out += "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
    std::array<std::size_t, 5> offsets{};
    auto object = [&](int n, std::string_view dict, std::string_view stream_bytes, bool has_stream) {
        offsets[n - 1] = out.size();
        out += fmt::format("{} 0 obj\n{}\n", n, dict);
        if (has_stream) {
            out += "stream\n";
            out += stream_bytes;
            // This newline is not part of the stream, so /Length leaves it out.
            out += "\nendstream\n";
        }
        out += "endobj\n";
    };
    object(1, "<< /Type /Catalog /Pages 2 0 R >>", {}, false);
    object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>", {}, false);
    object(3,
           fmt::format("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 {} {}] /Resources << /XObject << /Im0 4 0 R >> "
                       ">> /Contents 5 0 R >>",
                       pw, ph),
           {}, false);
    object(4,
           fmt::format("<< /Type /XObject /Subtype /Image /Width {} /Height {} /ColorSpace /{} /BitsPerComponent 8 "
                       "/Filter /{} /Length {} >>",
                       picture.width, picture.height, colour, jpeg ? "DCTDecode" : "FlateDecode", image_data.size()),
           image_data, true);
    object(5, fmt::format("<< /Length {} >>", content.size()), content, true);
    const std::size_t xref = out.size();
    out += "xref\n0 6\n0000000000 65535 f \n";
    // Readers seek in this table by entry number, so each entry must be exactly 20 bytes, the
    // space before the newline included.
    for (std::size_t off : offsets) out += fmt::format("{:010} 00000 n \n", off);
    out += fmt::format("trailer\n<< /Size 6 /Root 1 0 R >>\nstartxref\n{}\n%%EOF\n", xref);
    return out;
}

std::optional<std::uint8_t> jpeg_component_count(std::span<const std::uint8_t> d) {
    if (d.size() < 6 || d[0] != 0xFF || d[1] != 0xD8) return std::nullopt;
    std::size_t pos = 2;
    for (;;) {
        if (pos + 4 > d.size() || d[pos] != 0xFF) return std::nullopt;
        const std::uint8_t marker = d[pos + 1];
        // C4, C8 and CC lie within the range of frame headers but are not frames.
        if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
            // The count follows marker (2), length (2), precision (1), height (2) and width (2),
            // hence offset 9.
            if (d.size() > pos + 9) return d[pos + 9];
            return std::nullopt;
        }
        // The length counts its own two bytes but not the marker, so the next marker is 2 + len
        // further on.
        const std::size_t len = (std::size_t(d[pos + 2]) << 8) | d[pos + 3];
        pos += 2 + len;
        if (pos + 4 > d.size()) return std::nullopt;
    }
}

}  // namespace zk

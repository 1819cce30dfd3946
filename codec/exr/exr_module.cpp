// The entry the codec finds in this module by name.
#include <ImfArray.h>
#include <ImfIO.h>
#include <ImfRgbaFile.h>

#include <cstring>
#include <exception>
#include <stdexcept>

#include "codec/exr/exr_module.hpp"

namespace {

// Lets OpenEXR read from the caller's bytes, which are borrowed and must outlive the stream.
class MemoryStream : public Imf::IStream {
public:
    MemoryStream(const unsigned char* data, std::size_t size) : Imf::IStream("picture"), data_(data), size_(size) {}
    bool read(char c[], int n) override {
        if (n < 0 || pos_ + std::size_t(n) > size_) throw std::runtime_error("unexpected end of file");
        std::memcpy(c, data_ + pos_, std::size_t(n));
        pos_ += std::size_t(n);
        // Tells whether bytes remain: taking the last 10 of 10 succeeds and still returns false.
        return pos_ < size_;
    }
    uint64_t tellg() override { return pos_; }
    void seekg(uint64_t pos) override { pos_ = pos; }

private:
    const unsigned char* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
};

}  // namespace

extern "C" __attribute__((visibility("default"))) int zk_exr_read(const ZkExrRead* read) {
    try {
        MemoryStream stream(read->data, read->size);
        Imf::RgbaInputFile file(stream, 1);
        const Imath::Box2i dw = file.dataWindow();
        // Both corners of the window belong to the picture, hence the + 1: x from 10 to 19 is 10
        // columns.
        const long w = dw.max.x - dw.min.x + 1, h = dw.max.y - dw.min.y + 1;
        float* f = read->pixels(read->context, w > 0 ? w : 0, h > 0 ? h : 0);
        if (!f) return 0;
        Imf::Array2D<Imf::Rgba> px(h, w);
        // The library finds a pixel at base + x + y * w in window coordinates, so the base is
        // moved back to put the window's first pixel at px[0][0]. With a corner of (10, 5) and w
        // 100 that is 510 pixels.
        file.setFrameBuffer(&px[0][0] - dw.min.x - dw.min.y * w, 1, w);
        file.readPixels(dw.min.y, dw.max.y);
        for (long y = 0; y < h; ++y)
            for (long x = 0; x < w; ++x, f += 4) {
                const Imf::Rgba& p = px[y][x];
                f[0] = p.r, f[1] = p.g, f[2] = p.b, f[3] = p.a;
            }
        return 1;
    } catch (const std::exception& e) {
        read->failed(read->context, e.what());
    } catch (...) {
        read->failed(read->context, "unreadable file");
    }
    return 0;
}

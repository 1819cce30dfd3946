// The picture operations, for timing against other tools.
//   imaging_bench resize IN OUT WIDTH         Lanczos3 to WIDTH pixels wide
//   imaging_bench frame IN OUT BLUR PAD       IN on its own blurred backdrop
//   imaging_bench adjust IN OUT               all eighteen sliders
// IN is decoded and OUT encoded (format from its extension) as the edits do.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "codec/codec.hpp"
#include "codec/resample.hpp"
#include "imaging/adjust/adjust.hpp"
#include "imaging/frame/frame.hpp"

namespace {

int fail(const std::string& what) {
    std::fprintf(stderr, "imaging_bench: %s\n", what.c_str());
    return 1;
}

zk::Adjustments all_sliders() {
    zk::Adjustments a;
    a.exposure = 0.3f;
    a.brightness = 10;
    a.contrast = 15;
    a.highlights = -20;
    a.shadows = 25;
    a.whites = 5;
    a.blacks = -5;
    a.gamma = 8;
    a.temperature = 12;
    a.tint = -6;
    a.saturation = 10;
    a.vibrance = 20;
    a.hue = 5;
    a.clarity = 30;
    a.sharpness = 40;
    a.noise_reduction = 30;
    a.grain = 20;
    a.dehaze = 15;
    return a;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) return fail("usage: resize IN OUT WIDTH | frame IN OUT BLUR PAD | adjust IN OUT");
    const std::string mode = argv[1];
    const std::filesystem::path in = argv[2], out = argv[3];
    auto loaded = zk::load_oriented_picture(in);
    if (!loaded) return fail(loaded.error().message());
    zk::Picture picture = std::move(loaded->picture);
    zk::Picture result;
    if (mode == "resize" && argc == 5) {
        const auto width = static_cast<std::uint32_t>(std::strtoul(argv[4], nullptr, 10));
        const auto height = static_cast<std::uint32_t>(
            std::max(1.0, std::round(double(picture.height) * width / picture.width)));
        result = zk::resize_picture(picture, width, height, zk::ResizeFilter::Lanczos3);
    } else if (mode == "frame" && argc == 6) {
        zk::FrameDesign design;
        design.background.fill = zk::FrameBackground::Image{zk::frame_backdrop(picture),
                                                          static_cast<std::uint32_t>(std::atoi(argv[4]))};
        design.padding = static_cast<std::uint32_t>(std::atoi(argv[5]));
        design.corners = design.padding / 2;
        design.shadow = design.padding / 2;
        auto framed = zk::draw_frame(zk::to_rgba8(std::move(picture)), design);
        if (!framed) return fail(framed.error().message);
        result = std::move(*framed);
    } else if (mode == "adjust" && argc == 4) {
        result = zk::adjust_image(picture, all_sliders());
    } else {
        return fail("unknown mode or arguments");
    }
    const std::string ext = out.extension().string();
    auto written = zk::encode_image(std::move(result), out, zk::image_format_of(ext.empty() ? ext : ext.substr(1)), 90);
    return written ? 0 : fail(written.error().message());
}

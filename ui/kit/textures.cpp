#include "ui/kit/textures.hpp"

namespace zk {

namespace {
TextureDevice* g_device = nullptr;
}

void set_texture_device(TextureDevice* device) { g_device = device; }
TextureDevice* texture_device() { return g_device; }

Texture::Texture(std::string name, std::uint32_t width, std::uint32_t height, std::vector<std::uint8_t> rgba)
    : name_(std::move(name)), width_(width), height_(height), pending_(std::move(rgba)) {}

Texture::~Texture() {
    // A texture of a window already gone went with its renderer.
    if (id_ && device_ && device_ == g_device) device_->destroy(id_);
}

void* Texture::id() {
    if (!g_device) return id_;
    if (device_ != g_device) {
        id_ = nullptr;
        device_ = g_device;
        dirty_ = true;
    }
    if (dirty_ && !pending_.empty()) {
        id_ = id_ ? device_->update(id_, width_, height_, pending_.data())
                  : device_->create(width_, height_, pending_.data());
        pending_.clear();
        pending_.shrink_to_fit();
        dirty_ = false;
    }
    return id_;
}

void Texture::set_image(std::uint32_t width, std::uint32_t height, std::vector<std::uint8_t> rgba) {
    width_ = width;
    height_ = height;
    pending_ = std::move(rgba);
    dirty_ = true;
}

std::vector<std::uint8_t> rgba_bytes(const Picture& picture) {
    Picture storage;
    const Picture* p = &picture;
    if (picture.channels != 4 || picture.type != SampleType::U8) {
        storage = converted_layout(picture, 4);
        p = &storage;
    }
    const std::uint8_t* data = p->pixels.data();
    return std::vector<std::uint8_t>(data, data + p->row_bytes() * p->height);
}

TextureHandle load_texture(std::string name, const Picture& picture) {
    return std::make_shared<Texture>(std::move(name), picture.width, picture.height, rgba_bytes(picture));
}

void set_texture_image(std::optional<TextureHandle>& slot, std::string name, const Picture& picture) {
    if (!slot) slot = load_texture(std::move(name), picture);
    else (*slot)->set_image(picture.width, picture.height, rgba_bytes(picture));
}

}  // namespace zk

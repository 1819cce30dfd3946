#pragma once
// Named pictures a window draws (previews, intro pictures): uploaded once,
// replaced in place when their content changes, freed with their handle.
// A texture made before the window's renderer exists is uploaded on its
// first use after that.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "codec/picture.hpp"

namespace zk {

// The renderer's side: made, replaced and freed on the window's thread.
class TextureDevice {
public:
    virtual ~TextureDevice() = default;
    virtual void* create(std::uint32_t width, std::uint32_t height, const std::uint8_t* rgba) = 0;
    virtual void* update(void* texture, std::uint32_t width, std::uint32_t height, const std::uint8_t* rgba) = 0;
    virtual void destroy(void* texture) = 0;
};

// The running window's device (none between windows; tests set their own).
void set_texture_device(TextureDevice* device);
TextureDevice* texture_device();

class Texture {
public:
    Texture(std::string name, std::uint32_t width, std::uint32_t height, std::vector<std::uint8_t> rgba);
    ~Texture();
    Texture(const Texture&) = delete;
    Texture& operator=(const Texture&) = delete;

    const std::string& name() const { return name_; }
    std::uint32_t width() const { return width_; }
    std::uint32_t height() const { return height_; }
    // The toolkit's id, uploading first when needed; null without a device.
    void* id();
    // The whole picture replaced, the handle kept.
    void set_image(std::uint32_t width, std::uint32_t height, std::vector<std::uint8_t> rgba);

private:
    std::string name_;
    std::uint32_t width_ = 0, height_ = 0;
    std::vector<std::uint8_t> pending_;  // pixels not uploaded yet
    bool dirty_ = true;
    void* id_ = nullptr;
    TextureDevice* device_ = nullptr;  // the one that made id_
};
using TextureHandle = std::shared_ptr<Texture>;

// 8-bit RGBA bytes of the picture (converted when it has another layout).
std::vector<std::uint8_t> rgba_bytes(const Picture& picture);

TextureHandle load_texture(std::string name, const Picture& picture);
// An empty slot gets a new texture; a full one has its picture replaced.
void set_texture_image(std::optional<TextureHandle>& slot, std::string name, const Picture& picture);

}  // namespace zk

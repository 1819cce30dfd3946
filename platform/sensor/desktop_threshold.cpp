// The desktop's own drag threshold: what its XSETTINGS manager announces
// (GNOME, Xfce, MATE and Cinnamon run one), else what GTK's settings file
// says.
#include <charconv>
#include <cstring>

#include "platform/sensor/sensor.hpp"
#include "platform/text.hpp"

namespace zk {
namespace {

// Reads the fields of the XSETTINGS wire format in the byte order its
// first byte gives, never past the end.
class Reader {
public:
    explicit Reader(std::string_view data) : data_(data) {}
    bool ok() const { return ok_; }
    void big_endian(bool big) { big_ = big; }
    std::uint32_t card(std::size_t bytes) {
        if (!take(bytes)) return 0;
        std::uint32_t v = 0;
        for (std::size_t i = 0; i < bytes; ++i) {
            const auto b = static_cast<unsigned char>(data_[at_ - bytes + (big_ ? i : bytes - 1 - i)]);
            v = (v << 8) | b;
        }
        return v;
    }
    std::string_view bytes(std::size_t n) {
        if (!take(n)) return {};
        return data_.substr(at_ - n, n);
    }
    void skip(std::size_t n) { take(n); }
    void pad_to_4(std::size_t n) { skip((4 - n % 4) % 4); }

private:
    bool take(std::size_t n) {
        if (!ok_ || n > data_.size() - at_) return ok_ = false;
        at_ += n;
        return true;
    }
    std::string_view data_;
    std::size_t at_ = 0;
    bool big_ = false;
    bool ok_ = true;
};

enum : std::uint8_t { Integer = 0, String = 1, Color = 2 };

}  // namespace

std::optional<std::int32_t> xsettings_integer(std::string_view data, std::string_view name) {
    Reader r(data);
    const std::uint32_t order = r.card(1);
    if (order > 1) return std::nullopt;
    r.big_endian(order == 1);
    r.skip(3);
    r.card(4);  // serial
    const std::uint32_t count = r.card(4);
    for (std::uint32_t i = 0; i < count && r.ok(); ++i) {
        const std::uint32_t type = r.card(1);
        r.skip(1);
        const std::uint32_t name_length = r.card(2);
        const std::string_view setting = r.bytes(name_length);
        r.pad_to_4(name_length);
        r.card(4);  // last change serial
        if (type == Integer) {
            const auto value = static_cast<std::int32_t>(r.card(4));
            if (r.ok() && setting == name) return value;
        } else if (type == String) {
            const std::uint32_t length = r.card(4);
            r.skip(length);
            r.pad_to_4(length);
        } else if (type == Color) {
            r.skip(8);
        } else {
            return std::nullopt;
        }
    }
    return std::nullopt;
}

std::optional<std::int32_t> gtk_ini_drag_threshold(std::string_view text) {
    bool in_settings = false;
    std::optional<std::int32_t> found;
    for (std::string_view line : split_at(text, '\n')) {
        line = trim_ascii_space(line);
        if (line.starts_with('[')) {
            in_settings = line == "[Settings]";
            continue;
        }
        if (!in_settings || line.starts_with('#') || line.starts_with(';')) continue;
        const auto eq = line.find('=');
        if (eq == std::string_view::npos || trim_ascii_space(line.substr(0, eq)) != "gtk-dnd-drag-threshold") continue;
        const std::string_view value = trim_ascii_space(line.substr(eq + 1));
        std::int32_t v = 0;
        const auto [end, err] = std::from_chars(value.data(), value.data() + value.size(), v);
        // The last line of a key wins, as in GTK's reader.
        if (err == std::errc() && end == value.data() + value.size()) found = v;
    }
    return found;
}

}  // namespace zk

#pragma once
// The resident process's tray icon as a StatusNotifierItem on the session
// bus, with its two-item menu served as com.canonical.dbusmenu, registered
// with the desktop's org.kde.StatusNotifierWatcher. Without a watcher there
// is no tray: that is logged once and the process goes on. Every callback
// runs on the thread that calls `process`.
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "core/settings/settings.hpp"
#include "ui/texts/texts.hpp"

namespace zk {

// (settings item, quit item) in the language of the settings.
std::pair<std::string, std::string> tray_menu_texts();
std::pair<std::string, std::string> tray_menu_texts_for(Language language);

struct TrayHandlers {
    std::function<void()> open_settings;  // the settings item and a left click
    std::function<void()> quit;           // the quit item
};

class Tray {
public:
    Tray(Tray&&) noexcept;
    Tray& operator=(Tray&&) noexcept;
    ~Tray();  // takes the item off the bus

    // The bus descriptor to wait on, and the wait's limit in microseconds
    // (UINT64_MAX: none); -1 without a bus.
    int fd() const;
    int events() const;
    std::uint64_t timeout_usec() const;
    // Handles everything that waits on the bus.
    void process();
    // Whether a watcher took the item.
    bool registered() const;

    struct Impl;  // public for the bus tables of tray.cpp

private:
    explicit Tray(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
    friend std::expected<Tray, std::string> create_tray(TrayHandlers handlers);
};

// Fails only when the icon cannot be made or the item cannot be put on a
// bus that exists; a missing watcher is no failure.
std::expected<Tray, std::string> create_tray(TrayHandlers handlers);

}  // namespace zk

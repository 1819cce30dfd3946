#include "desktop/tray/tray.hpp"

#include <systemd/sd-bus.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <atomic>
#include <cstdint>
#include <expected>
#include <vector>

#include <fmt/format.h>

#include "platform/fonts/logo.hpp"
#include "platform/log.hpp"

namespace zk {
namespace {

constexpr const char* kItemPath = "/StatusNotifierItem";
constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";
constexpr const char* kMenuPath = "/MenuBar";
constexpr const char* kMenuInterface = "com.canonical.dbusmenu";
constexpr const char* kWatcher = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";
constexpr std::uint64_t kCallTimeoutUsec = 5'000'000;
constexpr std::int32_t kSettingsId = 1;
constexpr std::int32_t kQuitId = 2;
constexpr std::uint32_t kIconSize = 32;

struct MenuTexts {
    std::string_view settings, quit;
};

constexpr std::array<MenuTexts, LANGUAGE_COUNT> kMenuTexts = {{
    {"Settings…", "Quit Zentaruko"},
    {"Настройки…", "Завершить Zentaruko"},
    {"Танзимот…", "Баромадан аз Zentaruko"},
    {"Ajustes…", "Salir de Zentaruko"},
    {"Einstellungen…", "Zentaruko beenden"},
    {"Paramètres…", "Quitter Zentaruko"},
    {"Impostazioni…", "Esci da Zentaruko"},
    {"Configurações…", "Encerrar o Zentaruko"},
    {"Ayarlar…", "Zentaruko'ten Çık"},
    {"設定…", "Zentarukoを終了"},
    {"设置…", "退出 Zentaruko"},
}};

// The said-once flag is per process: the tray may be made again.
std::atomic<bool> g_no_watcher_logged{false};

void log_no_tray(std::string_view why) {
    if (!g_no_watcher_logged.exchange(true)) append_log_line(fmt::format("no tray icon: {}", why));
}

}  // namespace

std::pair<std::string, std::string> tray_menu_texts_for(Language language) {
    const auto& t = kMenuTexts[static_cast<std::size_t>(language)];
    return {std::string(t.settings), std::string(t.quit)};
}

std::pair<std::string, std::string> tray_menu_texts() {
    return tray_menu_texts_for(ui_language(settings_or_default().language));
}

struct Tray::Impl {
    TrayHandlers handlers;
    sd_bus* bus = nullptr;
    sd_bus_slot* item_slot = nullptr;
    sd_bus_slot* menu_slot = nullptr;
    sd_bus_slot* watcher_slot = nullptr;
    std::string name;
    std::vector<std::uint8_t> argb;  // the icon, ARGB32 in network order
    std::pair<std::string, std::string> texts;
    std::uint32_t revision = 1;
    bool registered = false;

    ~Impl() {
        sd_bus_slot_unref(watcher_slot);
        sd_bus_slot_unref(menu_slot);
        sd_bus_slot_unref(item_slot);
        if (bus) sd_bus_flush_close_unref(bus);
    }

    static Impl& of(void* user) { return *static_cast<Impl*>(user); }

    void register_with_watcher() {
        sd_bus_error error = SD_BUS_ERROR_NULL;
        sd_bus_message* reply = nullptr;
        const int r = sd_bus_call_method(bus, kWatcher, kWatcherPath, kWatcher, "RegisterStatusNotifierItem", &error,
                                         &reply, "s", name.c_str());
        registered = r >= 0;
        if (!registered) {
            log_no_tray(sd_bus_error_has_name(&error, SD_BUS_ERROR_SERVICE_UNKNOWN) ||
                                sd_bus_error_has_name(&error, SD_BUS_ERROR_NAME_HAS_NO_OWNER)
                            ? "the session bus has no StatusNotifierWatcher"
                            : fmt::format("the StatusNotifierWatcher refused the item: {}",
                                          error.message ? error.message : "no reason given"));
        }
        sd_bus_message_unref(reply);
        sd_bus_error_free(&error);
    }

    // A watcher that starts (or starts again) after us gets the item too.
    static int on_watcher_owner(sd_bus_message* m, void* user, sd_bus_error*) {
        const char *service = nullptr, *old_owner = nullptr, *new_owner = nullptr;
        if (sd_bus_message_read(m, "sss", &service, &old_owner, &new_owner) < 0) return 0;
        if (new_owner && *new_owner) of(user).register_with_watcher();
        else of(user).registered = false;
        return 0;
    }

    // Item properties.
    static int get_string(sd_bus*, const char*, const char*, const char* property, sd_bus_message* reply, void*,
                          sd_bus_error*) {
        const std::string_view p = property;
        const char* value = p == "Category" ? "ApplicationStatus"
                            : p == "Id"     ? "zentaruko"
                            : p == "Title"  ? "Zentaruko"
                            : p == "Status" ? "Active"
                                            : "";
        return sd_bus_message_append(reply, "s", value);
    }
    static int get_icon_name(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*,
                             sd_bus_error*) {
        return sd_bus_message_append(reply, "s", "");
    }
    int append_pixmap(sd_bus_message* reply) const {
        int r = sd_bus_message_open_container(reply, 'a', "(iiay)");
        if (r >= 0) r = sd_bus_message_open_container(reply, 'r', "iiay");
        if (r >= 0) r = sd_bus_message_append(reply, "ii", static_cast<int>(kIconSize), static_cast<int>(kIconSize));
        if (r >= 0) r = sd_bus_message_append_array(reply, 'y', argb.data(), argb.size());
        if (r >= 0) r = sd_bus_message_close_container(reply);
        if (r >= 0) r = sd_bus_message_close_container(reply);
        return r;
    }
    static int get_pixmap(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* user,
                          sd_bus_error*) {
        return of(user).append_pixmap(reply);
    }
    static int get_tooltip(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*,
                           sd_bus_error*) {
        int r = sd_bus_message_open_container(reply, 'r', "sa(iiay)ss");
        if (r >= 0) r = sd_bus_message_append(reply, "s", "");
        if (r >= 0) r = sd_bus_message_append(reply, "a(iiay)", 0);
        if (r >= 0) r = sd_bus_message_append(reply, "ss", "Zentaruko", "");
        if (r >= 0) r = sd_bus_message_close_container(reply);
        return r;
    }
    static int get_menu(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*) {
        return sd_bus_message_append(reply, "o", kMenuPath);
    }
    static int get_false(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*) {
        return sd_bus_message_append(reply, "b", 0);
    }

    // Item methods: a left click opens the settings; the others do nothing
    // of their own (the host shows the menu).
    static int activate(sd_bus_message* m, void* user, sd_bus_error*) {
        auto& self = of(user);
        if (self.handlers.open_settings) self.handlers.open_settings();
        return sd_bus_reply_method_return(m, "");
    }
    static int ignore(sd_bus_message* m, void*, sd_bus_error*) { return sd_bus_reply_method_return(m, ""); }
    static int context_menu(sd_bus_message* m, void* user, sd_bus_error*) {
        of(user).refresh_texts();
        return sd_bus_reply_method_return(m, "");
    }

    // Menu: the root (0) holds the settings item and the quit item.
    bool refresh_texts() {
        auto now = tray_menu_texts();
        if (now == texts) return false;
        texts = std::move(now);
        ++revision;
        sd_bus_emit_signal(bus, kMenuPath, kMenuInterface, "LayoutUpdated", "ui", revision, 0);
        return true;
    }

    int append_item_properties(sd_bus_message* reply, std::int32_t id) const {
        int r = sd_bus_message_open_container(reply, 'a', "{sv}");
        if (id == 0) {
            if (r >= 0) r = sd_bus_message_append(reply, "{sv}", "children-display", "s", "submenu");
        } else {
            const std::string& label = id == kSettingsId ? texts.first : texts.second;
            if (r >= 0) r = sd_bus_message_append(reply, "{sv}", "label", "s", label.c_str());
            if (r >= 0) r = sd_bus_message_append(reply, "{sv}", "enabled", "b", 1);
            if (r >= 0) r = sd_bus_message_append(reply, "{sv}", "visible", "b", 1);
        }
        if (r >= 0) r = sd_bus_message_close_container(reply);
        return r;
    }

    int append_layout(sd_bus_message* reply, std::int32_t id, bool with_children) const {
        int r = sd_bus_message_open_container(reply, 'r', "ia{sv}av");
        if (r >= 0) r = sd_bus_message_append(reply, "i", id);
        if (r >= 0) r = append_item_properties(reply, id);
        if (r >= 0) r = sd_bus_message_open_container(reply, 'a', "v");
        if (id == 0 && with_children) {
            for (std::int32_t child : {kSettingsId, kQuitId}) {
                if (r >= 0) r = sd_bus_message_open_container(reply, 'v', "(ia{sv}av)");
                if (r >= 0) r = append_layout(reply, child, false);
                if (r >= 0) r = sd_bus_message_close_container(reply);
            }
        }
        if (r >= 0) r = sd_bus_message_close_container(reply);
        if (r >= 0) r = sd_bus_message_close_container(reply);
        return r;
    }

    static bool known(std::int32_t id) { return id == 0 || id == kSettingsId || id == kQuitId; }

    static int get_layout(sd_bus_message* m, void* user, sd_bus_error* error) {
        auto& self = of(user);
        std::int32_t parent = 0, depth = -1;
        int r = sd_bus_message_read(m, "ii", &parent, &depth);
        if (r < 0) return r;
        if (!known(parent)) return sd_bus_error_set(error, SD_BUS_ERROR_INVALID_ARGS, "no such menu item");
        sd_bus_message* reply = nullptr;
        r = sd_bus_message_new_method_return(m, &reply);
        if (r >= 0) r = sd_bus_message_append(reply, "u", self.revision);
        if (r >= 0) r = self.append_layout(reply, parent, depth != 0);
        if (r >= 0) r = sd_bus_send(nullptr, reply, nullptr);
        sd_bus_message_unref(reply);
        return r;
    }

    static int get_group_properties(sd_bus_message* m, void* user, sd_bus_error*) {
        auto& self = of(user);
        const void* data = nullptr;
        std::size_t size = 0;
        int r = sd_bus_message_read_array(m, 'i', &data, &size);
        if (r < 0) return r;
        std::vector<std::int32_t> ids(static_cast<const std::int32_t*>(data),
                                      static_cast<const std::int32_t*>(data) + size / sizeof(std::int32_t));
        sd_bus_message* reply = nullptr;
        r = sd_bus_message_new_method_return(m, &reply);
        if (r >= 0) r = sd_bus_message_open_container(reply, 'a', "(ia{sv})");
        for (std::int32_t id : ids) {
            if (!known(id)) continue;
            if (r >= 0) r = sd_bus_message_open_container(reply, 'r', "ia{sv}");
            if (r >= 0) r = sd_bus_message_append(reply, "i", id);
            if (r >= 0) r = self.append_item_properties(reply, id);
            if (r >= 0) r = sd_bus_message_close_container(reply);
        }
        if (r >= 0) r = sd_bus_message_close_container(reply);
        if (r >= 0) r = sd_bus_send(nullptr, reply, nullptr);
        sd_bus_message_unref(reply);
        return r;
    }

    static int get_property(sd_bus_message* m, void* user, sd_bus_error* error) {
        auto& self = of(user);
        std::int32_t id = 0;
        const char* name = nullptr;
        int r = sd_bus_message_read(m, "is", &id, &name);
        if (r < 0) return r;
        const std::string_view n = name;
        if (id == kSettingsId || id == kQuitId) {
            if (n == "label")
                return sd_bus_reply_method_return(m, "v", "s", (id == kSettingsId ? self.texts.first : self.texts.second).c_str());
            if (n == "enabled" || n == "visible") return sd_bus_reply_method_return(m, "v", "b", 1);
        }
        if (id == 0 && n == "children-display") return sd_bus_reply_method_return(m, "v", "s", "submenu");
        return sd_bus_error_set(error, SD_BUS_ERROR_INVALID_ARGS, "no such menu property");
    }

    void clicked(std::int32_t id) {
        if (id == kSettingsId && handlers.open_settings) handlers.open_settings();
        if (id == kQuitId && handlers.quit) handlers.quit();
    }

    static int event(sd_bus_message* m, void* user, sd_bus_error*) {
        std::int32_t id = 0;
        const char* kind = nullptr;
        int r = sd_bus_message_read(m, "is", &id, &kind);
        if (r < 0) return r;
        const bool click = std::string_view(kind) == "clicked";
        r = sd_bus_reply_method_return(m, "");
        if (click) of(user).clicked(id);
        return r;
    }

    static int event_group(sd_bus_message* m, void* user, sd_bus_error*) {
        std::vector<std::int32_t> clicks;
        int r = sd_bus_message_enter_container(m, 'a', "(isvu)");
        if (r < 0) return r;
        while ((r = sd_bus_message_enter_container(m, 'r', "isvu")) > 0) {
            std::int32_t id = 0;
            const char* kind = nullptr;
            if (sd_bus_message_read(m, "is", &id, &kind) < 0) break;
            if (std::string_view(kind) == "clicked") clicks.push_back(id);
            sd_bus_message_skip(m, "vu");
            sd_bus_message_exit_container(m);
        }
        r = sd_bus_reply_method_return(m, "ai", 0);
        for (std::int32_t id : clicks) of(user).clicked(id);
        return r;
    }

    // The menu is about to open: a language changed in the settings shows
    // in it.
    static int about_to_show(sd_bus_message* m, void* user, sd_bus_error*) {
        std::int32_t id = 0;
        int r = sd_bus_message_read(m, "i", &id);
        if (r < 0) return r;
        const bool changed = of(user).refresh_texts();
        return sd_bus_reply_method_return(m, "b", changed ? 1 : 0);
    }

    static int about_to_show_group(sd_bus_message* m, void* user, sd_bus_error*) {
        const bool changed = of(user).refresh_texts();
        if (changed) return sd_bus_reply_method_return(m, "aiai", 1, 0, 0);
        return sd_bus_reply_method_return(m, "aiai", 0, 0);
    }

    static int get_version(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*) {
        return sd_bus_message_append(reply, "u", 3u);
    }
    static int get_menu_string(sd_bus*, const char*, const char*, const char* property, sd_bus_message* reply, void*,
                               sd_bus_error*) {
        return sd_bus_message_append(reply, "s", std::string_view(property) == "TextDirection" ? "ltr" : "normal");
    }
    static int get_icon_theme_path(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*,
                                   sd_bus_error*) {
        return sd_bus_message_append(reply, "as", 0);
    }
};

namespace {

const sd_bus_vtable kItemVtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_PROPERTY("Category", "s", Tray::Impl::get_string, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("Id", "s", Tray::Impl::get_string, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("Title", "s", Tray::Impl::get_string, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("Status", "s", Tray::Impl::get_string, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("IconName", "s", Tray::Impl::get_icon_name, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("IconPixmap", "a(iiay)", Tray::Impl::get_pixmap, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("ToolTip", "(sa(iiay)ss)", Tray::Impl::get_tooltip, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("Menu", "o", Tray::Impl::get_menu, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("ItemIsMenu", "b", Tray::Impl::get_false, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_METHOD("Activate", "ii", "", Tray::Impl::activate, 0),
    SD_BUS_METHOD("SecondaryActivate", "ii", "", Tray::Impl::ignore, 0),
    SD_BUS_METHOD("ContextMenu", "ii", "", Tray::Impl::context_menu, 0),
    SD_BUS_METHOD("Scroll", "is", "", Tray::Impl::ignore, 0),
    SD_BUS_SIGNAL("NewTitle", "", 0),
    SD_BUS_SIGNAL("NewIcon", "", 0),
    SD_BUS_SIGNAL("NewToolTip", "", 0),
    SD_BUS_SIGNAL("NewStatus", "s", 0),
    SD_BUS_VTABLE_END};

const sd_bus_vtable kMenuVtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_PROPERTY("Version", "u", Tray::Impl::get_version, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("TextDirection", "s", Tray::Impl::get_menu_string, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("Status", "s", Tray::Impl::get_menu_string, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("IconThemePath", "as", Tray::Impl::get_icon_theme_path, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_METHOD("GetLayout", "iias", "u(ia{sv}av)", Tray::Impl::get_layout, 0),
    SD_BUS_METHOD("GetGroupProperties", "aias", "a(ia{sv})", Tray::Impl::get_group_properties, 0),
    SD_BUS_METHOD("GetProperty", "is", "v", Tray::Impl::get_property, 0),
    SD_BUS_METHOD("Event", "isvu", "", Tray::Impl::event, 0),
    SD_BUS_METHOD("EventGroup", "a(isvu)", "ai", Tray::Impl::event_group, 0),
    SD_BUS_METHOD("AboutToShow", "i", "b", Tray::Impl::about_to_show, 0),
    SD_BUS_METHOD("AboutToShowGroup", "ai", "aiai", Tray::Impl::about_to_show_group, 0),
    SD_BUS_SIGNAL("ItemsPropertiesUpdated", "a(ia{sv})a(ias)", 0),
    SD_BUS_SIGNAL("LayoutUpdated", "ui", 0),
    SD_BUS_SIGNAL("ItemActivationRequested", "iu", 0),
    SD_BUS_VTABLE_END};

// RGBA rows to the ARGB32 words in network byte order the item speaks.
std::vector<std::uint8_t> argb_of(const std::vector<std::uint8_t>& rgba) {
    std::vector<std::uint8_t> out(rgba.size());
    for (std::size_t i = 0; i + 3 < rgba.size(); i += 4) {
        out[i] = rgba[i + 3];
        out[i + 1] = rgba[i];
        out[i + 2] = rgba[i + 1];
        out[i + 3] = rgba[i + 2];
    }
    return out;
}

}  // namespace

Tray::Tray(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Tray::Tray(Tray&&) noexcept = default;
Tray& Tray::operator=(Tray&&) noexcept = default;
Tray::~Tray() = default;

int Tray::fd() const { return impl_->bus ? sd_bus_get_fd(impl_->bus) : -1; }
int Tray::events() const { return impl_->bus ? sd_bus_get_events(impl_->bus) : 0; }
std::uint64_t Tray::timeout_usec() const {
    std::uint64_t t = UINT64_MAX;
    if (impl_->bus && sd_bus_get_timeout(impl_->bus, &t) < 0) t = UINT64_MAX;
    return t;
}
bool Tray::registered() const { return impl_->registered; }

void Tray::process() {
    if (!impl_->bus) return;
    while (sd_bus_process(impl_->bus, nullptr) > 0) {
    }
}

std::expected<Tray, std::string> create_tray(TrayHandlers handlers) {
    auto impl = std::make_unique<Tray::Impl>();
    impl->handlers = std::move(handlers);
    const auto rgba = logo_icon_rgba(kIconSize);
    if (rgba.size() != kIconSize * kIconSize * 4) return std::unexpected(std::string("the logo cannot be made an icon"));
    impl->argb = argb_of(rgba);
    impl->texts = tray_menu_texts();
    if (sd_bus_open_user(&impl->bus) < 0) {
        impl->bus = nullptr;
        log_no_tray("no session bus");
        return Tray(std::move(impl));
    }
    sd_bus* bus = impl->bus;
    impl->name = fmt::format("org.kde.StatusNotifierItem-{}-1", ::getpid());
    int r = sd_bus_add_object_vtable(bus, &impl->item_slot, kItemPath, kItemInterface, kItemVtable, impl.get());
    if (r >= 0) r = sd_bus_add_object_vtable(bus, &impl->menu_slot, kMenuPath, kMenuInterface, kMenuVtable, impl.get());
    if (r >= 0) r = sd_bus_request_name(bus, impl->name.c_str(), 0);
    if (r < 0) return std::unexpected(fmt::format("cannot put the tray item on the session bus: {}", strerror(-r)));
    // A watcher that starts later, or again, gets the item then.
    sd_bus_add_match(bus, &impl->watcher_slot,
                     "type='signal',sender='org.freedesktop.DBus',interface='org.freedesktop.DBus',"
                     "member='NameOwnerChanged',arg0='org.kde.StatusNotifierWatcher'",
                     Tray::Impl::on_watcher_owner, impl.get());
    impl->register_with_watcher();
    return Tray(std::move(impl));
}

}  // namespace zk

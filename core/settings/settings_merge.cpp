#include "core/settings/settings.hpp"

namespace zk {

namespace {
template <class T>
void take_changed(T& into, const T& before, const T& after) {
    if (!(before == after)) into = after;
}
}  // namespace

Settings merge_settings_changes(const Settings& current, const Settings& before, const Settings& after) {
    Settings out = current;
    take_changed(out.language, before.language, after.language);
    take_changed(out.launch_at_login, before.launch_at_login, after.launch_at_login);
    take_changed(out.check_updates, before.check_updates, after.check_updates);
    take_changed(out.auto_install_updates, before.auto_install_updates, after.auto_install_updates);
    take_changed(out.trigger.mode, before.trigger.mode, after.trigger.mode);
    take_changed(out.trigger.edge, before.trigger.edge, after.trigger.edge);
    take_changed(out.trigger.hotkey, before.trigger.hotkey, after.trigger.hotkey);
    take_changed(out.trigger.pin_to_pointer, before.trigger.pin_to_pointer, after.trigger.pin_to_pointer);
    take_changed(out.modifiers, before.modifiers, after.modifiers);
    take_changed(out.output, before.output, after.output);
    take_changed(out.appearance.theme, before.appearance.theme, after.appearance.theme);
    take_changed(out.appearance.overlay_style, before.appearance.overlay_style, after.appearance.overlay_style);
    take_changed(out.appearance.accent, before.appearance.accent, after.appearance.accent);
    take_changed(out.appearance.wheel_scale, before.appearance.wheel_scale, after.appearance.wheel_scale);
    take_changed(out.appearance.reduce_motion, before.appearance.reduce_motion, after.appearance.reduce_motion);
    return out;
}

}  // namespace zk

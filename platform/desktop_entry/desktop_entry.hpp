#pragma once
// The program's ties into the user's desktop, all per user and all plain
// files: the file-manager entry "Convert with Zentaruko", the login
// autostart entry, the installation record, and command links in
// ~/.local/bin with the PATH text rules.
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/io.hpp"

namespace zk {

// $HOME when it is absolute, else the password database's home folder.
std::optional<std::filesystem::path> home_folder();

// $XDG_DATA_HOME (default ~/.local/share) and $XDG_CONFIG_HOME (default
// ~/.config); a variable that is empty or relative counts as unset.
std::optional<std::filesystem::path> data_home();
std::optional<std::filesystem::path> config_home();

// The Open With entry (applications/zentaruko-open-with.desktop), and with
// it the verb's place for each file manager: a Nautilus script, a Nemo
// action, a Dolphin service menu and a FileManager-Actions entry (Caja).
std::optional<std::filesystem::path> file_manager_entry_path();
std::vector<std::filesystem::path> file_manager_entry_paths();
std::optional<std::filesystem::path> autostart_entry_path();     // autostart/zentaruko.desktop
std::optional<std::filesystem::path> installation_record_path(); // zentaruko/installation under the data home

// The applications-menu entry (applications/zentaruko.desktop), and the
// user's desktop folder: $XDG_DESKTOP_DIR, else the one user-dirs.dirs in
// the config home names, else ~/Desktop.
std::optional<std::filesystem::path> menu_entry_path();
std::optional<std::filesystem::path> desktop_folder();

// The whole entry texts, as written. The menu entry opens the settings
// window and offers an Uninstall action.
IoResult<std::string> menu_entry_text(const std::filesystem::path& program);
IoResult<std::string> autostart_entry_text(const std::filesystem::path& program, bool switched_off);

// icons/hicolor/256x256/apps/zentaruko.png under the data home: the icon
// the entries name.
std::optional<std::filesystem::path> logo_icon_path();
IoResult<void> install_logo_icon();

// Writes (or removes) the verb in every file manager's place together,
// with the logo icon it names; removing missing entries succeeds. Each runs
// `PROGRAM overlay --selection FILE...` once with all the selected files.
// None is any file type's default.
IoResult<void> register_file_manager_entry(bool enable, const std::filesystem::path& program);
// All of them are there.
bool file_manager_entry_registered();

// Enabling writes the entry running `PROGRAM daemon`; an entry the user
// switched off (Hidden=true) stays switched off when it is rewritten.
// Disabling removes it; a missing entry counts as success.
IoResult<void> set_autostart(bool enable, const std::filesystem::path& program);
// Present and not switched off.
bool autostart_enabled();

struct Installation {
    std::string version;  // empty when the record has none
    std::string build;
    std::filesystem::path folder;
    bool operator==(const Installation&) const = default;
};

// The installed desktop program inside an installation folder.
std::filesystem::path installed_program(const std::filesystem::path& folder);

IoResult<void> write_installation_record(const Installation& installation);
IoResult<void> remove_installation_record();
// None when there is no record, it names no folder, or the folder holds no
// desktop program.
std::optional<Installation> find_installation();

// The desktop program beside this one, else the installed one; never a
// bare name looked up in PATH.
std::optional<std::filesystem::path> desktop_program_path();

// PATH entries name the same folder when they are equal after trimming
// blanks and dropping trailing slashes (file names are case-sensitive here).
bool same_path_text(std::string_view a, std::string_view b);

// Walks the ':'-separated entries of a PATH text, yielding in order each
// entry that does not name `folder`; empty entries are yielded too.
class PathEntryCursor {
public:
    PathEntryCursor(std::string_view path_value, std::string_view folder) : rest_(path_value), folder_(folder) {}
    std::optional<std::string_view> next_other_path_entry();

private:
    std::string_view rest_;
    std::string_view folder_;
    bool done_ = false;
};

// The PATH text without the entries that name `folder`.
std::string path_without(std::string_view path_value, std::string_view folder);

// Whether `path` lies inside `folder`, compared component by component (a
// sibling folder whose name merely begins the same is not inside).
bool path_is_inside(const std::filesystem::path& path, const std::filesystem::path& folder);

// ~/.local/bin, where command links go.
std::optional<std::filesystem::path> user_bin_folder();

// Makes ~/.local/bin/NAME a link to `target`. An earlier link of that name
// is replaced; anything else there is left alone and reported (EEXIST).
IoResult<void> link_into_user_bin(const std::filesystem::path& target, std::string_view name);
// Removes the links of these names in ~/.local/bin when they point into
// `folder`; any other link there is the user's own.
IoResult<void> remove_user_bin_links(const std::filesystem::path& folder, std::span<const std::string_view> names);

}  // namespace zk

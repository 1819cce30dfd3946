#pragma once
// The drag sensor: watches the whole X11 screen, without grabbing or
// changing any input, for the moment the user starts dragging files out of
// a file-manager window or off the desktop, and for Shift, Ctrl or Alt
// going down while such a drag lasts. Also the polled input snapshot.
#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

struct _XDisplay;  // Xlib's Display

namespace zk {

struct DragStart {
    std::int32_t x = 0;
    std::int32_t y = 0;
    bool operator==(const DragStart&) const = default;
};

struct SensorEvent {
    enum class Kind : std::uint8_t {
        DragStarted = 0,        // at the pointer when the drag was recognised
        RingKeyDuringDrag = 1,  // at the pointer when the key went down
    };
    Kind kind = Kind::DragStarted;
    DragStart at;
    bool operator==(const SensorEvent&) const = default;
};

// "DragStarted(DragStart { x: 10, y: 20 })", as the resident loop logs it.
std::string debug_form(const SensorEvent& event);

// 2 x max(threshold, 4): 8 px with the usual threshold of 4.
std::int32_t drag_distance_for(std::int32_t system_threshold);

// The integer setting NAME ("Net/DndDragThreshold") in the value of an
// XSETTINGS manager's _XSETTINGS_SETTINGS property; none when it is not
// there, is not an integer, or the data is malformed.
std::optional<std::int32_t> xsettings_integer(std::string_view data, std::string_view name);

// The "gtk-dnd-drag-threshold" of a GTK settings.ini text, from its
// [Settings] group; none when it holds no whole number.
std::optional<std::int32_t> gtk_ini_drag_threshold(std::string_view text);

// The per-press state, fed with what the X server reports. An X11 client
// may identify a drag only once the pressed client takes the drag-and-drop
// selection: a rubber-band selection moves just as far but never takes it.
class SensorState {
public:
    explicit SensorState(std::int32_t drag_distance = drag_distance_for(4)) : drag_distance_(drag_distance) {}

    // Primary-button press at (x, y); `client` is the X client owning the
    // file view under the pointer, none when it is no file view.
    void press(std::int32_t x, std::int32_t y, std::optional<std::uint32_t> client);
    // Whether a move needs the pointer position at all (cheap check).
    bool wants_motion() const { return pressed_on_file_view_ && !reported_; }
    std::optional<SensorEvent> motion(std::int32_t x, std::int32_t y);
    // The drag-and-drop selection was taken by `client`; (x, y) is the
    // pointer now.
    std::optional<SensorEvent> selection_taken(std::uint32_t client, std::int32_t x, std::int32_t y);
    void release();
    // Shift, Ctrl or Alt down at (x, y).
    std::optional<SensorEvent> ring_key(std::int32_t x, std::int32_t y) const;
    bool dragging() const { return dragging_; }

private:
    std::optional<SensorEvent> report_if_ready(std::int32_t x, std::int32_t y);

    std::int32_t drag_distance_;
    std::int32_t press_x_ = 0, press_y_ = 0;
    std::optional<std::uint32_t> press_client_;
    bool pressed_on_file_view_ = false;
    bool distance_passed_ = false;
    bool selection_taken_ = false;
    bool reported_ = false;
    bool dragging_ = false;
};

// WM_CLASS names (instance or class) of file-manager and desktop windows.
const std::vector<std::string>& default_file_view_classes();

struct SensorOptions {
    std::vector<std::string> file_view_classes = default_file_view_classes();
    // None: twice the desktop's own drag threshold, read from the session's
    // XSETTINGS manager, else from GTK's settings.ini (4 when neither has it).
    std::optional<std::int32_t> drag_distance;
    bool ring_keys = false;  // watch Shift, Ctrl and Alt during a drag
};

// One connection to the X server watching raw input on the root window.
class DragSensor {
public:
    // Fails with "cannot install the drag sensor: ..." and the reason,
    // for example when there is no X11 display.
    static std::expected<DragSensor, std::string> open(SensorOptions options = {});
    // The drag distance in use.
    std::int32_t drag_distance() const;

    DragSensor(DragSensor&&) noexcept;
    DragSensor& operator=(DragSensor&&) noexcept;
    ~DragSensor();

    // For a caller's own wait: readable when the X server has sent
    // something; `dispatch` then hands every waiting event to `send`, and
    // tells false once the connection is lost.
    int fd() const;
    bool dispatch(const std::function<void(const SensorEvent&)>& send);
    // Selects its events again on the connection it has, sending the
    // requests without waiting for any answer (a reinstallation that costs
    // no round trip); false once the connection is lost.
    bool renew();

    // Watches until `stop` is requested; every event goes to `send`, which
    // must not block (it hands the event to the resident loop's channel).
    // False when it ended because the connection to the X server was lost.
    bool run(std::stop_token stop, const std::function<void(const SensorEvent&)>& send);

private:
    struct Impl;
    explicit DragSensor(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// Whether the sensor has an X11 display to watch: an X11 session whose
// display opens (a Wayland session has none, XWayland included).
bool sensor_display_available();

// Errors on a connection of our own (a window that vanished between two
// requests) are ignored, and its loss goes to its exit handler instead of
// ending the process; other connections keep the handlers they had.
// close_quiet forgets the connection and closes it.
void make_quiet(_XDisplay* display);
void close_quiet(_XDisplay* display);

struct InputSnapshot {
    bool cursor_ok = false;  // the pointer position could be read
    std::int32_t x = 0, y = 0;
    bool button = false;  // the primary button (logical button 1)
    bool shift = false, ctrl = false, alt = false;
    bool cmd = false;  // no such key on this platform
    bool escape = false;
};

// The pointer and the keys as they are now; all false and 0, 0 without a
// display.
InputSnapshot input_snapshot();

// Presses of Escape anywhere on the screen, from the X server's raw key
// events: seen whichever window has the keyboard focus, and each press
// counted however short it was (a key state polled now and then misses a
// quick tap).
class EscapePresses {
public:
    // None without a display or without XInput 2.
    static std::unique_ptr<EscapePresses> open();
    ~EscapePresses();
    EscapePresses(const EscapePresses&) = delete;
    EscapePresses& operator=(const EscapePresses&) = delete;
    // Waits up to `timeout_ms` for the server's events; the presses (repeats
    // left out) that came since the last call.
    std::uint32_t wait(int timeout_ms);

private:
    EscapePresses() = default;
    _XDisplay* display_ = nullptr;
    int xi_opcode_ = 0;
    std::vector<unsigned char> codes_;
    std::atomic<bool> lost_{false};
};

}  // namespace zk

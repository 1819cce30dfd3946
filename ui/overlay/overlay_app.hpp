#pragma once
// The overlay's state and its per-frame update as a reducer: the window side
// gathers what happened this frame (clock, pointer and keys, files over the
// window, region hits, the hand-off, job messages) into a `FrameInput`, and
// `step` changes the `OverlayApp` and answers with the `Commands` for the
// window (move, shape, close, repaint, choose an item, ...). No window and
// no toolkit here, so that tests drive it with a fake clock.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/catalog/catalog.hpp"
#include "core/settings/settings.hpp"
#include "platform/sensor/sensor.hpp"
#include "ui/geometry/geometry.hpp"
#include "ui/texts/texts.hpp"
#include "ui/wheel/overlay_palette.hpp"
#include "ui/wheel/rings.hpp"
#include "ui/wheel/wheel_item.hpp"

namespace zk {

// The Part's timers, in seconds.
inline constexpr double FADE_IN_SECONDS = 0.15;
inline constexpr double FADE_OUT_SECONDS = 0.12;
inline constexpr double SUCCESS_CLOSE_SECONDS = 0.75;
inline constexpr double FAILURE_CLOSE_SECONDS = 7;
inline constexpr double LEAVE_CLOSE_SECONDS = 0.7;
inline constexpr double RELEASE_CLOSE_SECONDS = 0.8;
inline constexpr double DRAG_LIMIT_SECONDS = 8;
inline constexpr double EMPTY_LIMIT_SECONDS = 90;
inline constexpr std::uint8_t MAX_REPLACEMENTS = 2;

// The standby's one message: the screen point and an optional ring.
struct HandOff {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::optional<std::uint8_t> ring;
    bool operator==(const HandOff&) const = default;
};

// A rectangle of screen pixels, right and bottom excluded.
struct PixelRect {
    std::int32_t left = 0, top = 0, right = 0, bottom = 0;
    bool operator==(const PixelRect&) const = default;
};

struct Monitor {
    PixelRect bounds;
    PixelRect work;  // the part not taken by panels
};

// What the window is cut to, in physical pixels of the window: a circle and
// a rounded rectangle around the tab band (corner ellipses corner x corner).
struct WindowShape {
    std::int32_t cx = 0, cy = 0, radius = 0;
    PixelRect band;
    std::int32_t corner = 0;
    bool operator==(const WindowShape&) const = default;
};

enum class OverlayKey : std::uint8_t {
    Left, Right, Up, Down, Enter, Space, Escape,
    Digit0, Digit1, Digit2, Digit3, Digit4, Digit5, Digit6, Digit7, Digit8, Digit9,
};

enum class JobMessageKind : std::uint8_t { Progress, Success, Failure };

struct JobMessage {
    JobMessageKind kind = JobMessageKind::Progress;
    WheelItemState state = WheelItemState::Busy;  // Busy or Progress
    float fraction = 0;
    std::string message;  // a failure's text, or a success's warning
};

class OverlayJob;

// A copy to or move to waiting for its folder dialog.
struct DialogRequest {
    FileActionKind kind = FileActionKind::CopyTo;
    std::size_t item = 0;
    bool operator==(const DialogRequest&) const = default;
};

// The card titles of results that are not conversions.
inline constexpr TextKey COULDNT_CONVERT = 4;        // "Couldn't convert"
inline constexpr TextKey DONE_TITLE = 462;           // "Done"
inline constexpr TextKey SOMETHING_WENT_WRONG = 527;  // "Something went wrong"

// How a choice went, as the choice seam answers it.
struct ChoiceOutcome {
    enum class Kind : std::uint8_t { Close, Job, Success, Failure, Dialog } kind = Kind::Close;
    std::optional<TextKey> status_text;  // a success's centre text
    std::string message;                 // a failure's text
    // The failure card's title (of this failure, or of the job's):
    // "Couldn't convert" when none.
    std::optional<TextKey> title;
    std::shared_ptr<OverlayJob> job;     // Job: the started job, kept by the window
    std::optional<DialogRequest> dialog;  // Dialog: the folder dialog to open
};

struct FrameInput {
    double now = 0;  // seconds of the input clock
    float ppp = 1;   // physical pixels per point
    // The polled pointer and keys; none before the watch has a reading.
    std::optional<InputSnapshot> snapshot;
    // The toolkit's own modifier state (keys while the window has focus).
    bool toolkit_shift = false, toolkit_ctrl = false, toolkit_alt = false, toolkit_cmd = false;
    std::optional<Vec2> toolkit_pointer;  // points in the window, when the toolkit has one
    std::optional<Vec2> outer_position;   // the window's top-left corner, points
    std::vector<OverlayKey> keys;         // pressed this frame, repeats included
    bool clicked = false;                 // a primary click was released in the window
    std::vector<std::filesystem::path> hovering;  // files dragged over the window now
    std::vector<std::filesystem::path> dropped;   // files dropped this frame
    // The regions under the toolkit's pointer this frame.
    std::optional<std::size_t> sector_hovered;
    std::optional<std::size_t> sector_clicked;
    std::optional<std::size_t> tab_clicked;
    // The hand-off line of this frame with the settings read again for it.
    std::optional<std::pair<HandOff, Settings>> hand_off;
    std::vector<JobMessage> job_messages;
    const ToolInventory* inventory = nullptr;  // null until detection has finished
    std::vector<Monitor> monitors;
};

struct Commands {
    std::optional<Vec2> move_to;  // outer position, points
    std::optional<WindowShape> shape;
    bool placed = false;  // the window line is due
    bool close = false;
    std::optional<std::uint32_t> repaint_after_ms;
    std::vector<std::string> timing;  // timing lines, in order
    bool start_pointer_watch = false;
    std::optional<std::size_t> choose;  // run this item of the current ring
    bool cancel_job = false;
    bool take_snapshot = false;
};

// A success with a message is one with a warning: shown on a card like a
// failure, but as done.
struct OverlayResult {
    enum class Kind : std::uint8_t { None, Success, Failure } kind = Kind::None;
    std::string message;
    std::optional<TextKey> title;
    bool card() const { return kind == Kind::Failure || (kind == Kind::Success && !message.empty()); }
};

struct SnapshotRequest {
    std::uint64_t ring = 0;
    std::optional<std::uint64_t> hover;
};

// What the overlay is started with.
struct OverlayStart {
    std::vector<std::filesystem::path> files;
    std::optional<std::uint64_t> ring;
    std::optional<std::pair<std::int32_t, std::int32_t>> at;
    bool standby = false;
    Settings settings;
    bool software = false;
    double now = 0;
    std::optional<SnapshotRequest> snapshot;
    Palette desktop;  // the desktop theme for the palette
};

struct OverlayApp {
    std::optional<std::uint64_t> ring_request;
    std::optional<std::size_t> hovered;
    std::optional<std::size_t> keyboard_focus;
    std::optional<std::size_t> job;  // the item of the running job
    std::optional<SnapshotRequest> snapshot_request;
    std::optional<double> snapshot_posed_at;  // when the snapshot's ring and hover were set
    bool hand_off = false;  // a standby still waiting for its line
    Settings settings;
    ToolInventory inventory;
    std::vector<std::filesystem::path> files;
    WheelRings rings;
    std::vector<WheelItem> items;
    SectorMeshCache mesh_cache;
    std::optional<std::vector<std::filesystem::path>> pending_files;
    double result_at = 0;
    OverlayResult result;
    std::optional<double> closing_at;
    std::optional<DialogRequest> dialog_request;
    std::optional<TextKey> job_title;  // the running job's failure title
    std::optional<double> leave_at;
    double shown_at = 0;
    std::optional<std::pair<std::int32_t, std::int32_t>> anchor;
    std::optional<Vec2> last_pointer;
    std::optional<TextKey> status_text;
    OverlayPalette palette;
    Vec2 centre;
    float scale = 1;
    float placed_ppp = 0;
    bool floating = true;
    bool software = false;
    bool inventory_ready = false;
    bool started_with_files = false;
    bool waiting_for_drop = false;
    bool drag_entered = false;
    bool placed = false;
    Language lang = Language::English;
    std::uint8_t replace_count = 0;

    std::size_t current_ring() const { return rings.current_ring; }
    bool has_selection() const { return !files.empty(); }
    // No job, no result, not closing and no folder dialog waiting.
    bool idle() const;
};

OverlayApp make_overlay_app(const OverlayStart& start);

Commands step(OverlayApp& app, const FrameInput& input);

// Closing begins now unless it has begun.
void start_closing(OverlayApp& app, double now, Commands& commands);
// The seam's answer to a choice of `item`.
void apply_choice(OverlayApp& app, std::size_t item, const ChoiceOutcome& outcome, double now, Commands& commands);
// The folder dialog was cancelled: its item is idle again and the overlay closes.
void cancel_dialog(OverlayApp& app, double now, Commands& commands);

// The window's inner size in points for the wheel scale s.
Vec2 overlay_inner_size(float s);
// The window opacity 0..1 from the fades.
float overlay_opacity(const OverlayApp& app, double now);

// Where the window's top-left corner goes for an anchor (physical pixels)
// at p pixels per point, kept 8 points inside the work area when known.
Vec2 anchored_position(std::int32_t x, std::int32_t y, float p, float s, const std::optional<PixelRect>& work);
// The work area of the monitor holding the point, else the nearest one.
std::optional<PixelRect> work_area_near(const std::vector<Monitor>& monitors, std::int32_t x, std::int32_t y);
WindowShape overlay_shape(Vec2 centre, float s, bool software, float p);

// The sector region (72·s by 64·s about radius 132·s) under a point.
std::optional<std::size_t> sector_region_at(Vec2 centre, float s, std::size_t count, Vec2 point);
// Where sector i's region is centred.
Vec2 sector_region_centre(Vec2 centre, float s, std::size_t count, std::size_t index);
// The tab width w and the band's left edge; tab i spans m_i .. m_i + w, y 13..47.
struct TabBand {
    float x0 = 0, width = 0, tab = 0;
    float tab_left(std::size_t i) const { return x0 + 5 + float(i) * (tab + 2); }
};
TabBand tab_band(Vec2 centre);
std::optional<std::size_t> tab_at(Vec2 centre, Vec2 point);
// A tab can be chosen before a selection exists or when its ring has items.
bool tab_enabled(const OverlayApp& app, std::size_t tab);

// "window: floating=…, software=…, ppp=…, inner=…".
std::string window_line(const OverlayApp& app, float ppp, const std::optional<PixelRect>& inner);

}  // namespace zk

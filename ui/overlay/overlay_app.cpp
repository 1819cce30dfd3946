/*
 * Holds the overlay's logic without a window: step takes one frame's input, changes the OverlayApp
 * and returns Commands for the window to carry out. Within a step, placement and rings come first,
 * then pointer and keys, job messages, and last closing and the requests for further frames. A
 * chosen item only leaves as a command; its outcome comes back through apply_choice, which starts
 * a job, shows a result, opens a dialog or closes. Time arrives as a number with the input, so the
 * same inputs give the same course. The functions after step are plain geometry and text.
 */
#include "ui/overlay/overlay_app.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <numbers>


namespace zk {
namespace {

// The band is the outer strip that overlay_shape makes part of the window; the tabs inside it, 5
// points in from its top and bottom, are what tab_at tests.
constexpr float TAB_BAND_TOP = 8, TAB_BAND_BOTTOM = 52;
constexpr float TAB_TOP = 13, TAB_BOTTOM = 47;

// Rounds up so that the frame does not come just before its deadline: 0.0004 s gives 1 ms. A time
// already past gives 0.
std::uint32_t ms_until(double seconds) { return std::uint32_t(std::max(0.0, std::ceil(seconds * 1000))); }

// The earliest request of the frame wins: 250 and then 0 leaves 0, and a later 1000 changes
// nothing.
void repaint(Commands& c, std::uint32_t ms) {
    c.repaint_after_ms = c.repaint_after_ms ? std::min(*c.repaint_after_ms, ms) : ms;
}

void rebuild_items(OverlayApp& app) {
    app.items = wheel_items(app.rings, app.lang);
    app.hovered.reset();
    // The focus named an item of the old ring: kept, it would light up
    // whatever the new ring holds at that place.
    app.keyboard_focus.reset();
}

// The list is read for the rings before it is moved into the app; after the move it would be
// empty.
void build_rings_for(OverlayApp& app, std::vector<std::filesystem::path> files) {
    app.rings = build_rings(files, app.inventory);
    app.files = std::move(files);
    rebuild_items(app);
}

// Takes the inventory once it exists and builds the rings for the files of
// the command line.
void prepare_rings(OverlayApp& app, const FrameInput& in) {
    if (app.inventory_ready || !in.inventory) return;
    app.inventory = *in.inventory;
    app.inventory_ready = true;
    if (app.pending_files) {
        auto files = std::move(*app.pending_files);
        app.pending_files.reset();
        build_rings_for(app, std::move(files));
    }
}

void place(OverlayApp& app, const FrameInput& in, Commands& c) {
    // Does its work once until step clears the flag to place the window again. Without an anchor
    // no move is asked for, but the shape still is.
    if (app.placed) return;
    app.placed = true;
    app.placed_ppp = in.ppp;
    if (app.anchor) {
        const auto [x, y] = *app.anchor;
        c.move_to = anchored_position(x, y, in.ppp, app.settings.appearance.wheel_scale,
                                      work_area_near(in.monitors, x, y));
    }
    c.shape = overlay_shape(app.centre, app.scale, app.software, in.ppp);
    c.placed = true;
}

// Shift, Ctrl and Alt count when either the polled state or the toolkit reports them; Cmd comes
// from the toolkit alone.
bool key_held(ModifierKey key, const InputSnapshot& snap, const FrameInput& in) {
    switch (key) {
    case ModifierKey::Shift: return snap.shift || in.toolkit_shift;
    case ModifierKey::Ctrl: return snap.ctrl || in.toolkit_ctrl;
    case ModifierKey::Alt: return snap.alt || in.toolkit_alt;
    case ModifierKey::Cmd: return in.toolkit_cmd;
    }
    return false;
}

bool pressed(const FrameInput& in, OverlayKey key) {
    return std::find(in.keys.begin(), in.keys.end(), key) != in.keys.end();
}

// An item of the current ring is chosen: the window runs it after the frame.
void choose(OverlayApp& app, std::size_t index, Commands& c) {
    // The first choice of a frame stands, so a key and a click that arrive together run one item.
    // The app itself is left unchanged here.
    if (!app.idle() || c.choose) return;
    if (index >= app.rings.rings[app.current_ring()].size()) return;
    c.choose = index;
}

void switch_ring(OverlayApp& app, std::size_t ring) {
    // An empty ring is never entered. Staying on the same ring rebuilds nothing, so a modifier
    // held over many frames does not wipe hover and focus each time.
    if (ring < RING_COUNT && ring != app.current_ring() && !app.rings.rings[ring].empty()) {
        app.rings.current_ring = ring;
        rebuild_items(app);
    }
}

void keyboard(OverlayApp& app, const FrameInput& in, const std::optional<Vec2>& pointer, Commands& c) {
    // A pointer that moved takes the wheel back from the keyboard; one at rest leaves the focus
    // alone.
    if (pointer != app.last_pointer) {
        app.last_pointer = pointer;
        app.keyboard_focus.reset();
    }
    const std::size_t n = app.items.size();
    if (n == 0) return;
    // Each arrow press is a step, in the order typed: presses quicker than
    // a frame arrive together, and Right, Right, Enter is still the second item.
    for (const OverlayKey key : in.keys) {
        // Steps wrap around. With 5 items and no focus, Right gives 0 and Left gives 4; from 0,
        // Left gives (0 + 5 - 1) % 5 = 4. Adding n first keeps the unsigned value from going below
        // zero.
        if (key == OverlayKey::Right || key == OverlayKey::Down)
            app.keyboard_focus = app.keyboard_focus ? (*app.keyboard_focus + 1) % n : 0;
        else if (key == OverlayKey::Left || key == OverlayKey::Up)
            app.keyboard_focus = app.keyboard_focus ? (*app.keyboard_focus + n - 1) % n : n - 1;
    }
    // The lowest digit pressed wins and key 1 means item 0. This needs the Digit values of
    // OverlayKey to be consecutive.
    std::optional<std::size_t> digit;
    for (int d = 1; d <= 9 && !digit; ++d)
        if (pressed(in, OverlayKey(int(OverlayKey::Digit1) + d - 1))) digit = std::size_t(d - 1);
    // A digit beyond the last item chooses nothing and lets Enter or Space in the same frame
    // count.
    if (digit && *digit < n) choose(app, *digit, c);
    else if ((pressed(in, OverlayKey::Enter) || pressed(in, OverlayKey::Space)) && app.keyboard_focus)
        choose(app, *app.keyboard_focus, c);
    // Replaces the hover found by angle, which is why the keys are handled after the pointer.
    if (app.keyboard_focus) app.hovered = app.keyboard_focus;
}

void wheel_input(OverlayApp& app, const FrameInput& in, const InputSnapshot& snap, Commands& c) {
    const bool files_here = !in.hovering.empty() || !in.dropped.empty();
    // 1. The first files over the window make the selection.
    if (app.idle() && !app.has_selection() && !in.hovering.empty()) build_rings_for(app, in.hovering);

    // 2. Ring requests and ring keys.
    if (app.idle() && app.has_selection()) {
        // The request is used up even when its ring is empty and the switch does nothing. It goes
        // before held keys, and among those the order is convert, tools, actions.
        std::optional<std::uint64_t> ring = std::exchange(app.ring_request, std::nullopt);
        const ModifierKey keys[RING_COUNT] = {app.settings.modifiers.convert, app.settings.modifiers.tools,
                                              app.settings.modifiers.actions};
        for (std::size_t r = 0; !ring && r < RING_COUNT; ++r)
            if (key_held(keys[r], snap, in)) ring = r;
        if (ring && *ring < RING_COUNT) switch_ring(app, std::size_t(*ring));
    }

    // 3. The pointer: the polled cursor during a drag, when the window gets no events.
    std::optional<Vec2> pointer;
    // The polled cursor is in screen pixels, the window position in points: x = 900 at 1.5 pixels
    // per point is 600, and with the window at 400 the pointer is at 200.
    if (snap.cursor_ok && in.outer_position)
        pointer = Vec2{float(snap.x) / in.ppp - in.outer_position->x, float(snap.y) / in.ppp - in.outer_position->y};
    else pointer = in.toolkit_pointer;

    // 4. Hover by angle while files are over the wheel or were given.
    if (!app.idle()) {
        // Clears the hover during a job, a result, a dialog or closing, so no item looks ready to
        // be chosen.
        app.hovered.reset();
    } else if (app.has_selection() && (files_here || app.started_with_files) && pointer && !app.items.empty()) {
        app.hovered = wheel_item_at(WheelFrame{app.centre, app.scale}, app.items.size(), *pointer);
    } else {
        app.hovered.reset();
    }

    // 5. Keys.
    if (app.idle() && app.has_selection() && !app.items.empty()) keyboard(app, in, pointer, c);

    // 6. A drop chooses the hovered item; a drop on nothing closes.
    if (app.idle() && !in.dropped.empty()) {
        // A drop can arrive without a hovering frame before it; the selection is then made from
        // the dropped files.
        if (!app.has_selection()) build_rings_for(app, in.dropped);
        if (app.hovered) choose(app, *app.hovered, c);
        else start_closing(app, in.now, c);
    } else if (app.started_with_files && app.idle() && in.clicked && app.hovered) {
        choose(app, *app.hovered, c);
    }

    // The sector regions and the tabs, as the drawing registers them.
    if (app.idle() && app.has_selection() && !app.items.empty()) {
        // A hovered sector overrides the hover by angle and takes the keyboard focus too, so the
        // next arrow key steps on from that item.
        if (in.sector_hovered && *in.sector_hovered < app.items.size()) app.keyboard_focus = app.hovered = in.sector_hovered;
        if (in.sector_clicked && *in.sector_clicked < app.items.size()) choose(app, *in.sector_clicked, c);
    }
    if (in.tab_clicked && app.idle() && app.has_selection() && tab_enabled(app, *in.tab_clicked))
        switch_ring(app, *in.tab_clicked);
}

void job_messages(OverlayApp& app, const FrameInput& in) {
    for (const JobMessage& m : in.job_messages) {
        // The final message clears the job, so whatever follows it in the same batch is ignored.
        if (!app.job) break;
        const std::size_t item = *app.job;
        // Null when the item is outside the current ring. The job's end is still recorded then,
        // and just the item's look is not updated.
        WheelItem* it = item < app.items.size() ? &app.items[item] : nullptr;
        switch (m.kind) {
        case JobMessageKind::Progress:
            if (it) it->state = m.state, it->fraction = m.fraction;
            break;
        case JobMessageKind::Success:
            if (it) it->state = WheelItemState::Done;
            app.job.reset();
            app.result = {OverlayResult::Kind::Success, m.message, DONE_TITLE};
            app.result_at = in.now;
            break;
        case JobMessageKind::Failure:
            if (it) it->state = WheelItemState::Failed;
            app.job.reset();
            app.result = {OverlayResult::Kind::Failure, m.message, app.job_title};
            app.result_at = in.now;
            break;
        }
    }
}

double time_limit(const OverlayApp& app) { return app.waiting_for_drop ? EMPTY_LIMIT_SECONDS : DRAG_LIMIT_SECONDS; }

void automatic_closing(OverlayApp& app, const FrameInput& in, const InputSnapshot& snap, Commands& c) {
    const double now = in.now;
    // A success without a card closes after its own short path; a success that has a card is
    // treated below like a failure and also closes on a click.
    if (app.result.kind == OverlayResult::Kind::Success && !app.result.card()) {
        const double left = app.result_at + SUCCESS_CLOSE_SECONDS - now;
        if (left <= 0) start_closing(app, now, c);
        else repaint(c, ms_until(left));
        return;
    }
    if (app.result.card()) {
        const double left = app.result_at + FAILURE_CLOSE_SECONDS - now;
        if (in.clicked || left <= 0) start_closing(app, now, c);
        else repaint(c, ms_until(left));
        return;
    }
    // An overlay opened with files, or one whose job still runs, has no time limit.
    if (app.started_with_files || app.job) return;
    if (!in.hovering.empty()) {
        app.drag_entered = true;
        app.leave_at.reset();
    } else if (app.drag_entered) {
        // Records the first frame without files and not later ones; files that return clear it and
        // so restart the wait. The test below is strict, so the extra millisecond puts the
        // requested frame past the limit.
        if (!app.leave_at) app.leave_at = now;
        const double left = *app.leave_at + LEAVE_CLOSE_SECONDS - now;
        // No heartbeat runs after the files left: this frame asks for the one
        // that closes.
        if (left < 0) start_closing(app, now, c);
        else repaint(c, ms_until(left) + 1);
    } else {
        // No files have come yet. When the overlay was opened at a point, a mouse button that is
        // up means no drag is under way, and the shorter release limit applies.
        const double shown = now - app.shown_at;
        if (shown > time_limit(app)) start_closing(app, now, c);
        else if (!app.waiting_for_drop && !snap.button && shown > RELEASE_CLOSE_SECONDS) start_closing(app, now, c);
    }
}

}  // namespace

// The state in which the wheel accepts input: choosing, ring switches and hover all depend on it,
// which stops a second choice while the first is being dealt with.
bool OverlayApp::idle() const {
    return !job && result.kind == OverlayResult::Kind::None && !closing_at && !dialog_request;
}

// A square for the wheel under a strip of 54 points for the tabs, with a width of at least 464 so
// the tabs fit. A scale of 1 gives 464 by 490, and 1.25 gives 545 by 599.
Vec2 overlay_inner_size(float s) { return {std::max(436 * s, 464.0F), 436 * s + 54}; }

OverlayApp make_overlay_app(const OverlayStart& start) {
    OverlayApp app;
    app.settings = start.settings;
    app.ring_request = start.ring;
    app.snapshot_request = start.snapshot;
    app.lang = ui_language(start.settings.language);
    app.floating = start.settings.appearance.overlay_style != OverlayStyle::Solid;
    app.palette = overlay_palette(start.desktop, app.floating);
    app.software = start.software;
    app.scale = start.settings.appearance.wheel_scale;
    // The wheel's middle, below the tab strip: at scale 1 it is (232, 272).
    app.centre = {overlay_inner_size(app.scale).x / 2, 218 * app.scale + 54};
    app.shown_at = start.now;
    app.items = placeholder_items();
    if (start.at) app.anchor = start.at;
    if (!start.files.empty()) {
        // The files wait here because rings need the inventory, which may not exist yet;
        // prepare_rings picks them up. With neither files nor a point the overlay waits for a
        // drop.
        app.pending_files = start.files;
        app.started_with_files = true;
    } else if (!start.at) {
        app.waiting_for_drop = true;
    }
    app.hand_off = start.standby;
    return app;
}

void start_closing(OverlayApp& app, double now, Commands& c) {
    // Keeps the first time, so repeated calls while closing do not restart the fade.
    if (!app.closing_at) app.closing_at = now;
    repaint(c, 0);
}

void apply_choice(OverlayApp& app, std::size_t item, const ChoiceOutcome& outcome, double now, Commands& c) {
    // The item index is checked in each case before its state is set, as the ring on show may have
    // no such item. In the job case, app.job makes the app no longer idle and tells job_messages
    // which item to update.
    switch (outcome.kind) {
    case ChoiceOutcome::Kind::Close: start_closing(app, now, c); break;
    case ChoiceOutcome::Kind::Job:
        app.job = item;
        app.job_title = outcome.title;
        if (item < app.items.size()) app.items[item].state = WheelItemState::Busy;
        repaint(c, 0);
        break;
    case ChoiceOutcome::Kind::Success:
        app.result = {OverlayResult::Kind::Success, {}, {}};
        app.status_text = outcome.status_text;
        app.result_at = now;
        if (item < app.items.size()) app.items[item].state = WheelItemState::Done;
        repaint(c, 0);
        break;
    case ChoiceOutcome::Kind::Failure:
        app.result = {OverlayResult::Kind::Failure, outcome.message, outcome.title};
        app.result_at = now;
        if (item < app.items.size()) app.items[item].state = WheelItemState::Failed;
        repaint(c, 0);
        break;
    case ChoiceOutcome::Kind::Dialog:
        app.dialog_request = outcome.dialog.value_or(DialogRequest{FileActionKind::CopyTo, item});
        repaint(c, 0);
        break;
    }
}

// Ends a dialog without a result: the item looks unchosen again and the overlay closes. Without an
// open dialog nothing happens.
void cancel_dialog(OverlayApp& app, double now, Commands& c) {
    if (!app.dialog_request) return;
    const std::size_t item = app.dialog_request->item;
    app.dialog_request.reset();
    if (item < app.items.size()) app.items[item].state = WheelItemState::Idle;
    start_closing(app, now, c);
}

Commands step(OverlayApp& app, const FrameInput& in) {
    Commands c;
    const double now = in.now;
    // 1. The first frame of the process.
    if (!app.placed) c.timing.emplace_back("first frame");

    // 2. A hidden standby waits for its line and does nothing else.
    if (app.hand_off) {
        // Returning here skips the fades and time limits, so a waiting standby never closes
        // itself. Placing it already gives the window its shape.
        if (!in.hand_off) {
            place(app, in, c);
            return c;
        }
        c.timing.emplace_back("standby shown");
        app.hand_off = false;
        app.settings = in.hand_off->second;
        const HandOff& h = in.hand_off->first;
        app.anchor = std::pair{h.x, h.y};
        if (h.ring) app.ring_request = *h.ring;
        app.waiting_for_drop = false;
        // The point is known only now, so the window must be placed a second time. shown_at
        // restarts as well, or the time spent waiting would count against the fade and the limits.
        app.placed = false;
        app.shown_at = now;
        c.start_pointer_watch = true;
    }

    // 3. Placement, again after a change of pixels per point (at most twice).
    place(app, in, c);
    // place records the new value, so a stable one triggers nothing more. The count stops a window
    // between two monitors of different density from being moved back and forth without end.
    if (app.placed && app.anchor && app.replace_count < MAX_REPLACEMENTS &&
        std::abs(in.ppp - app.placed_ppp) > 0.01F) {
        ++app.replace_count;
        app.placed = false;
        place(app, in, c);
    }

    // 5. Rings for the command line's files once the inventory exists.
    prepare_rings(app, in);

    // 6. Fades.
    if (!app.closing_at) {
        // Each fading frame asks for the next one at once. Software drawing has no fades: it
        // closes on the first frame that finds closing_at set.
        if (now - app.shown_at < FADE_IN_SECONDS && !app.software) repaint(c, 0);
    } else if (now - *app.closing_at < FADE_OUT_SECONDS && !app.software) {
        repaint(c, 0);
    } else {
        c.close = true;
    }

    // 7. Files over the window: the inventory is there (the window side waits
    // for it); the command line's files are forgotten.
    const bool files_here = !in.hovering.empty() || !in.dropped.empty();
    if (files_here) {
        prepare_rings(app, in);
        app.pending_files.reset();
    }

    // 8. Input. Once dragged files have left, the polled state is not ours.
    const bool left_again = !app.started_with_files && app.drag_entered && in.hovering.empty();
    // An empty snapshot replaces the polled one, so modifier keys, Escape and the cursor used
    // elsewhere after the drag do not act on the wheel. Toolkit input still counts.
    const InputSnapshot snap = left_again ? InputSnapshot{} : in.snapshot.value_or(InputSnapshot{});
    wheel_input(app, in, snap, c);

    // 9. Job messages.
    job_messages(app, in);

    // 10. Escape cancels and closes.
    const bool escape = snap.escape || pressed(in, OverlayKey::Escape);
    if (escape) {
        // The command only asks the job to stop; app.job stays set until a final message comes.
        if (app.job) c.cancel_job = true;
        start_closing(app, now, c);
    } else {
        // 11. Closing by itself.
        automatic_closing(app, in, snap, c);
    }

    // 12. Heartbeat while a drag may still come.
    if (!app.started_with_files && !left_again) {
        // Polled keys and cursor raise no events during a drag, so frames are asked for: four a
        // second with files over the window, else one a second up to the time limit.
        if (files_here) repaint(c, 250);
        else if (now - app.shown_at <= time_limit(app)) repaint(c, 1000);
    }

    // 13. The documentation snapshot. Nothing else may ask for the frame
    // that takes it (a window with files has no heartbeat): it is asked for.
    if (app.snapshot_request && !(app.has_selection() && now - app.shown_at >= 0.6))
        repaint(c, ms_until(app.shown_at + 0.6 - now));
    if (app.snapshot_request && app.has_selection() && now - app.shown_at >= 0.6) {
        const SnapshotRequest& r = *app.snapshot_request;
        // The pose is applied again in every frame, after the input, because wheel_input works out
        // the hover anew and would clear it.
        if (r.ring < RING_COUNT) switch_ring(app, std::size_t(r.ring));
        if (r.hover && *r.hover < app.items.size()) app.hovered = std::size_t(*r.hover);
        // On a busy machine the first posed frame can come late; the hover
        // growth needs its time after it before the picture is taken.
        if (!app.snapshot_posed_at) app.snapshot_posed_at = now;
        // Both waits must be over: posed at 0.6 s, the picture is due at 1.2 s; posed late at 1.1
        // s, it is due at 1.35 s.
        if (now - app.shown_at >= 1.2 && now - *app.snapshot_posed_at >= 0.25) c.take_snapshot = true;
        repaint(c, 0);
    }
    return c;
}

float overlay_opacity(const OverlayApp& app, double now) {
    const double t_in = app.software ? 1.0 : (now - app.shown_at) / FADE_IN_SECONDS;
    double t_out = 1;
    if (app.closing_at) t_out = app.software ? 0.0 : 1 - (now - *app.closing_at) / FADE_OUT_SECONDS;
    // The smaller of the two fades counts, so closing in the middle of the fade-in does not first
    // jump to full opacity.
    double m = std::min(t_in, t_out);
    if (std::isnan(m)) m = t_in;
    const double f = std::clamp(m, 0.0, 1.0);
    // Eases out: the change is fast at first and slow at the end, with f = 0.5 already giving
    // 0.875.
    return float(1 - std::pow(1 - f, 3));
}

// Puts the wheel's middle, not the window's corner, on the point. Pixel point (1000, 800) at p = 2
// and s = 1 gives left 500 - 232 = 268 and top 400 - 272 = 128.
Vec2 anchored_position(std::int32_t x, std::int32_t y, float p, float s, const std::optional<PixelRect>& work) {
    const Vec2 size = overlay_inner_size(s);
    float left = float(x) / p - size.x / 2;
    float top = float(y) / p - (218 * s + 54);
    if (work) {
        const float min_left = float(work->left) / p + 8;
        // Keeps 8 points free at the edges. When the window is larger than the work area, the
        // upper bound would fall below the lower one, which std::clamp does not allow; max then
        // pins the window to the left or top edge.
        left = std::clamp(left, min_left, std::max(min_left, float(work->right) / p - size.x - 8));
        const float min_top = float(work->top) / p + 8;
        top = std::clamp(top, min_top, std::max(min_top, float(work->bottom) / p - size.y - 8));
    }
    return {left, top};
}

std::optional<PixelRect> work_area_near(const std::vector<Monitor>& monitors, std::int32_t x, std::int32_t y) {
    std::optional<PixelRect> best;
    double best_distance = 0;
    for (const Monitor& m : monitors) {
        // Zero inside the monitor. Right and bottom are exclusive, so x equal to right is already
        // 1 pixel away. Squared distances suffice for comparing, a tie keeps the earlier monitor,
        // and an empty list gives none.
        const double dx = x < m.bounds.left ? m.bounds.left - x : (x >= m.bounds.right ? x - m.bounds.right + 1 : 0);
        const double dy = y < m.bounds.top ? m.bounds.top - y : (y >= m.bounds.bottom ? y - m.bounds.bottom + 1 : 0);
        const double d = dx * dx + dy * dy;
        if (!best || d < best_distance) best = m.work, best_distance = d;
    }
    return best;
}

WindowShape overlay_shape(Vec2 centre, float s, bool software, float p) {
    auto px = [p](float v) { return std::int32_t(std::lround(v * p)); };
    WindowShape shape;
    // The extra 6 * s is left out for software drawing. The 3 pixels added below are not scaled:
    // with s = 1 and p = 1 the radius is 198 + 3 = 201.
    const float r = 192 * s + (software ? 0 : 6 * s);
    shape.cx = px(centre.x);
    shape.cy = px(centre.y);
    shape.radius = px(r) + 3;
    const TabBand band = tab_band(centre);
    shape.band = {px(band.x0) - 3, px(TAB_BAND_TOP) - 3, px(band.x0 + band.width) + 3, px(TAB_BAND_BOTTOM) + 3};
    // Equals the widened band's full height, 44 + 6 = 50 at one pixel per point.
    shape.corner = px(TAB_BAND_BOTTOM - TAB_BAND_TOP) + 6;
    return shape;
}

Vec2 sector_region_centre(Vec2 centre, float s, std::size_t count, std::size_t index) {
    // Angles start at the top and run clockwise, since y grows downwards; the half step aims at
    // the middle of a sector. Item 0 of 4 lies at -45 degrees, about 93 right of and 93 above the
    // centre at scale 1.
    const double a = -std::numbers::pi / 2 + (double(index) + 0.5) * 2 * std::numbers::pi / double(count);
    return {centre.x + float(132 * s * std::cos(a)), centre.y + float(132 * s * std::sin(a))};
}

std::optional<std::size_t> sector_region_at(Vec2 centre, float s, std::size_t count, Vec2 point) {
    for (std::size_t i = 0; i < count; ++i) {
        const Vec2 c = sector_region_centre(centre, s, count, i);
        // Regions are upright boxes of 72 by 64 points at scale 1. Where neighbours overlap in a
        // crowded ring, the lower index wins.
        if (std::abs(point.x - c.x) <= 36 * s && std::abs(point.y - c.y) <= 32 * s) return i;
    }
    return std::nullopt;
}

TabBand tab_band(Vec2 centre) {
    TabBand band;
    // Leaves 12 points free on each side until a tab reaches 150. A width of 464 gives tabs of
    // 142, a band of 440 and x0 = 12; a width of 545 gives 150, 464 and 40.5.
    band.tab = std::min((2 * centre.x - 38) / 3, 150.0F);
    band.width = 3 * band.tab + 14;
    band.x0 = centre.x - band.width / 2;
    return band;
}

std::optional<std::size_t> tab_at(Vec2 centre, Vec2 point) {
    // Left and top edges belong to a tab, right and bottom ones do not; a point in the gap between
    // two tabs hits none.
    if (point.y < TAB_TOP || point.y >= TAB_BOTTOM) return std::nullopt;
    const TabBand band = tab_band(centre);
    for (std::size_t i = 0; i < RING_COUNT; ++i)
        if (point.x >= band.tab_left(i) && point.x < band.tab_left(i) + band.tab) return i;
    return std::nullopt;
}

bool tab_enabled(const OverlayApp& app, std::size_t tab) {
    // Before there is a selection the rings have no content to judge by, so all tabs count as
    // enabled; afterwards an empty ring's tab is off.
    return tab < RING_COUNT && (!app.has_selection() || !app.rings.rings[tab].empty());
}

std::string window_line(const OverlayApp& app, float ppp, const std::optional<PixelRect>& inner) {
    const std::string rect = inner ? fmt::format("[{}, {}] - [{}, {}]", inner->left, inner->top, inner->right,
                                                 inner->bottom)
                                   : std::string("None");
    return fmt::format("window: floating={}, software={}, ppp={}, inner={}", app.floating, app.software, ppp, rect);
}

}  // namespace zk

#pragma once
// The join editor without its drawing: the clips in playback order, each
// with its loader's facts, error or first frame, the swaps of the "Move
// up" and "Move down" buttons and the `video_join` job.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "core/catalog/catalog.hpp"
#include "ui/canvas/reorder.hpp"
#include "ui/workers/channel.hpp"
#include "ui/editor/framework/editor.hpp"
#include "ui/editor/framework/factory_table.hpp"
#include "ui/workers/workers.hpp"

namespace zk {

struct JoinClip {
    struct Pending {};
    struct Failed {
        std::string message;
        std::optional<TextKey> words;  // what the file's own state says, shown instead
    };
    std::uint64_t id = 0;  // names its texture in the view
    std::filesystem::path path;
    std::optional<Receiver<JoinItemAnswer>> loader;
    std::variant<Pending, Failed, MediaFacts> facts = Pending{};
    std::optional<Picture> picture;  // the first frame, waiting for upload

    const MediaFacts* loaded() const { return std::get_if<MediaFacts>(&facts); }
    const std::string* failure() const;
    // What the card says in red: why the clip cannot be read, or that it
    // holds no video; none while loading or for a video.
    std::optional<std::string> card_message(Language language) const;
};

class JoinModel : public EditorModel {
public:
    // One clip per path, its loader already running.
    JoinModel(std::vector<std::pair<std::filesystem::path, Receiver<JoinItemAnswer>>> clips, ToolInventory tools);
    explicit JoinModel(const EditorStart& start);

    TextKey title_key() const override { return 150; }
    EditorSize window_size() const override { return {560, 520}; }
    TextKey apply_key() const override { return 151; }
    bool ready() const override;
    BuiltJob build_job(const EditorContext& context) const override;
    bool scrolls() const override { return true; }

    // Takes the loaders' answers without waiting; true while one is
    // outstanding.
    bool poll();
    // The swap the buttons asked for this frame.
    void apply(const SwapRequest& request) { apply_swap(clips_, request); }

    std::vector<JoinClip>& clips() { return clips_; }
    const std::vector<JoinClip>& clips() const { return clips_; }

private:
    std::vector<JoinClip> clips_;
    ToolInventory tools_;
};

}  // namespace zk

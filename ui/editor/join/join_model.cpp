#include "ui/editor/join/join_model.hpp"

#include <algorithm>

#include "ops/params/video_params.hpp"
#include "ui/editor/framework/job.hpp"
#include "ui/media/file_problem.hpp"

namespace zk {

namespace {
std::vector<std::pair<std::filesystem::path, Receiver<JoinItemAnswer>>> start_loaders(const EditorStart& start) {
    std::vector<std::pair<std::filesystem::path, Receiver<JoinItemAnswer>>> out;
    for (const auto& path : start.files) {
        // A picture holds no video: said at once, without FFmpeg.
        if (input_kind_of(path) == InputKind::Image) {
            auto [sender, receiver] = make_channel<JoinItemAnswer>();
            sender.send(JoinItemAnswer{MediaFacts{}, std::nullopt});
            out.emplace_back(path, std::move(receiver));
        } else {
            out.emplace_back(path, join_item_worker(path, start.tools));
        }
    }
    return out;
}

constexpr TextKey TEXT_NO_VIDEO = 127;
}  // namespace

const std::string* JoinClip::failure() const {
    const auto* failed = std::get_if<Failed>(&facts);
    return failed ? &failed->message : nullptr;
}

std::optional<std::string> JoinClip::card_message(Language language) const {
    if (const auto* failed = std::get_if<Failed>(&facts))
        return failed->words ? std::string(ui_text(language, *failed->words)) : failed->message;
    if (const MediaFacts* f = loaded(); f && !f->has_video) return std::string(ui_text(language, TEXT_NO_VIDEO));
    return std::nullopt;
}

JoinModel::JoinModel(std::vector<std::pair<std::filesystem::path, Receiver<JoinItemAnswer>>> clips,
                     ToolInventory tools)
    : tools_(std::move(tools)) {
    std::uint64_t id = 0;
    for (auto& [path, loader] : clips) {
        JoinClip clip;
        clip.id = id++;
        clip.path = std::move(path);
        clip.loader = std::move(loader);
        clips_.push_back(std::move(clip));
    }
}

JoinModel::JoinModel(const EditorStart& start) : JoinModel(start_loaders(start), start.tools) {}

bool JoinModel::ready() const {
    // A clip that failed or holds no picture would be a silent gap.
    return clips_.size() >= 2 && std::all_of(clips_.begin(), clips_.end(), [](const JoinClip& c) {
               return c.loaded() && c.loaded()->has_video;
           });
}

bool JoinModel::poll() {
    bool waiting = false;
    for (JoinClip& clip : clips_) {
        if (!clip.loader) continue;
        std::optional<JoinItemAnswer> got;
        switch (take_answer(clip.loader, got)) {
            case Receive::Value:
                if (got->facts) {
                    clip.facts = std::move(*got->facts);
                } else {
                    const auto problem = media_file_problem(clip.path, got->facts.error());
                    clip.facts = JoinClip::Failed{got->facts.error(),
                                                  problem ? std::optional(file_problem_key(*problem)) : std::nullopt};
                }
                clip.picture = std::move(got->thumbnail);
                break;
            case Receive::Closed:
                if (std::holds_alternative<JoinClip::Pending>(clip.facts)) clip.facts = JoinClip::Failed{};
                break;
            case Receive::Empty: waiting = true; break;
        }
    }
    return waiting;
}

BuiltJob JoinModel::build_job(const EditorContext& context) const {
    std::vector<std::filesystem::path> inputs;
    for (const JoinClip& clip : clips_) inputs.push_back(clip.path);
    return submit_job(context, Edit{VideoJoin{}}, std::move(inputs), tools_);
}

}  // namespace zk

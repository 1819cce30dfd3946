// The photo editor's model without a display: slider values and the
// `image_adjust` edit they build, the value texts, the 900-px source, and
// the preview's pacing: one adjust worker at a time, always ending on the
// latest values.
#include <gtest/gtest.h>

#include <functional>

#include "tests/ui_picture_editors/editor_models.hpp"
#include "ui/editor/photo/photo_model.hpp"

namespace zk {
namespace {

using nlohmann::json;

// Adjust jobs that answer only when the test says so.
struct FakeWorkers {
    struct Job {
        Adjustments values;
        std::optional<Sender<Picture>> sender;
        Picture spare;
    };
    std::vector<Job> jobs;

    AdjustStarter starter() {
        return [this](std::shared_ptr<const Picture> source, Adjustments values, Picture spare) {
            auto [sender, receiver] = make_channel<Picture>();
            jobs.push_back({values, std::move(sender), std::move(spare)});
            (void)source;
            return std::move(receiver);
        };
    }
    std::size_t running() const {
        std::size_t n = 0;
        for (const Job& j : jobs) n += j.sender.has_value();
        return n;
    }
    // The oldest running job answers with a picture whose first byte is its number.
    void answer() {
        for (std::size_t i = 0; i < jobs.size(); ++i)
            if (jobs[i].sender) {
                Picture p = test::noise_picture(4, 3);
                p.row(0)[0] = std::uint8_t(i);
                jobs[i].sender->send(std::move(p));
                jobs[i].sender.reset();
                return;
            }
    }
};

PhotoModel loaded_photo(FakeWorkers& workers, std::uint32_t w = 400, std::uint32_t h = 300) {
    return PhotoModel(test::loaded_slot(test::noise_picture(w, h), w, h), "/photos/photo.jpg", {},
                      workers.starter());
}

json adjust_edit(std::map<std::string, double> set) {
    json out{{"edit", "image_adjust"}};
    for (const char* f : {"exposure", "brightness", "contrast", "highlights", "shadows", "whites", "blacks", "gamma",
                          "temperature", "tint", "saturation", "vibrance", "hue", "clarity", "sharpness",
                          "noise_reduction", "grain", "dehaze"})
        out[f] = set.contains(f) ? set[f] : 0.0;
    return out;
}

constexpr std::size_t EXPOSURE = 0, SATURATION = 10, VIBRANCE = 11, HUE = 12, SHARPNESS = 14, DEHAZE = 17;

struct PhotoCase {
    const char* name;
    std::function<void(PhotoModel&)> intents;
    json edit;
};

TEST(PhotoEditor, SliderSetsBuildTheirEdit) {
    const PhotoCase cases[] = {
        {"all at rest", [](PhotoModel&) {}, adjust_edit({})},
        {"one exposure step", [](PhotoModel& m) { m.set_value(EXPOSURE, 0.05f); }, adjust_edit({{"exposure", 0.05}})},
        {"values keep to whole steps and their range",
         [](PhotoModel& m) {
             m.set_value(EXPOSURE, 0.137f);
             m.set_value(1, 250);
             m.set_value(HUE, -179.6f);
             m.set_value(SHARPNESS, -5);
         },
         adjust_edit({{"exposure", 0.15}, {"brightness", 100}, {"hue", -180}})},
        {"black and white after vibrance",
         [](PhotoModel& m) {
             m.set_value(VIBRANCE, 40);
             m.set_value(2, 12);
             m.black_and_white();
         },
         adjust_edit({{"saturation", -100}, {"contrast", 12}})},
        {"one reset icon", 
         [](PhotoModel& m) {
             m.set_value(HUE, 30);
             m.set_value(DEHAZE, -20);
             m.reset_value(HUE);
         },
         adjust_edit({{"dehaze", -20}})},
        {"reset", 
         [](PhotoModel& m) {
             m.set_value(3, 30);
             m.reset();
         },
         adjust_edit({})},
        {"every slider in its field",
         [](PhotoModel& m) {
             for (std::size_t i = 0; i < SLIDER_COUNT; ++i) m.set_value(i, float(i % 3 + 1));
         },
         adjust_edit({{"exposure", 1},        {"brightness", 2}, {"contrast", 3},   {"highlights", 1},
                      {"shadows", 2},         {"whites", 3},     {"blacks", 1},     {"gamma", 2},
                      {"temperature", 3},     {"tint", 1},       {"saturation", 2}, {"vibrance", 3},
                      {"hue", 1},             {"clarity", 2},    {"sharpness", 3},  {"noise_reduction", 1},
                      {"grain", 2},           {"dehaze", 3}})},
    };
    const test::ModelContext context;
    for (const PhotoCase& c : cases) {
        FakeWorkers workers;
        PhotoModel m = loaded_photo(workers);
        m.step(test::NO_REPAINT);
        c.intents(m);
        EXPECT_EQ(test::job_json(m.build_job(context.context())), c.edit) << c.name;
    }
}

TEST(PhotoEditor, ValueTexts) {
    EXPECT_EQ(slider_value_text(1, 0), "+0");
    EXPECT_EQ(slider_value_text(1, -0.0f), "+0");
    EXPECT_EQ(slider_value_text(1, 25), "+25");
    EXPECT_EQ(slider_value_text(EXPOSURE, 0.05f), "+0.05 EV");
    EXPECT_EQ(slider_value_text(EXPOSURE, 0.5f), "+0.50 EV");
    EXPECT_EQ(slider_value_text(EXPOSURE, -3), "-3.00 EV");
    EXPECT_EQ(slider_value_text(HUE, -180), "-180°");
    EXPECT_EQ(slider_value_text(SATURATION, -100), "-100");
}

TEST(PhotoEditor, TheRowsShowDehazeSecondInDetail) {
    std::vector<TextKey> detail;
    for (std::size_t i : SLIDER_ROWS)
        if (ADJUST_SLIDERS[i].group == SliderGroup::Detail) detail.push_back(ADJUST_SLIDERS[i].name);
    EXPECT_EQ(detail, (std::vector<TextKey>{120, 121, 122, 123, 124}));
}

// The answer shown goes back to the model once its texture is made, and the
// next job is handed its memory; a job is handed nothing before that.
TEST(PhotoEditor, TheNextJobWritesIntoTheShownAnswer) {
    FakeWorkers workers;
    PhotoModel m = loaded_photo(workers);
    m.step(test::NO_REPAINT);
    ASSERT_EQ(workers.jobs.size(), 1u);
    EXPECT_EQ(workers.jobs[0].spare.pixels.data(), nullptr);
    m.set_value(HUE, 10);
    workers.answer();
    PhotoFrame arrived = m.step(test::NO_REPAINT);
    ASSERT_TRUE(arrived.adjusted);
    // Started on the answer's frame, before the texture was made.
    ASSERT_EQ(workers.jobs.size(), 2u);
    EXPECT_EQ(workers.jobs[1].spare.pixels.data(), nullptr);
    const std::uint8_t* shown = arrived.adjusted->pixels.data();
    m.give_back(std::move(*arrived.adjusted));
    m.set_value(HUE, 20);
    workers.answer();
    m.step(test::NO_REPAINT);
    ASSERT_EQ(workers.jobs.size(), 3u);
    EXPECT_EQ(workers.jobs[2].spare.pixels.data(), shown);
    EXPECT_EQ(workers.jobs[2].values.hue, 20);
    // Given once, handed once.
    m.set_value(HUE, 30);
    workers.answer();
    m.step(test::NO_REPAINT);
    ASSERT_EQ(workers.jobs.size(), 4u);
    EXPECT_EQ(workers.jobs[3].spare.pixels.data(), nullptr);
}

TEST(PhotoEditor, ASmallPictureIsPreviewedFromA900PixelSource) {
    FakeWorkers workers;
    PhotoModel m = loaded_photo(workers, 400, 300);
    const PhotoFrame first = m.step(test::NO_REPAINT);
    ASSERT_NE(first.original, nullptr);
    EXPECT_EQ(first.original->width, 900u);
    EXPECT_EQ(first.original->height, 675u);
    // The unadjusted picture stands until the first job (all at rest) answers.
    EXPECT_FALSE(first.adjusted);
    ASSERT_EQ(workers.jobs.size(), 1u);
    EXPECT_EQ(m.step(test::NO_REPAINT).original, nullptr);
}

// The pacing: changes while a job runs only mark the values; the answer's
// frame starts the next job with the values of that moment; the last job
// always has the last values, and never more than one runs.
TEST(PhotoEditor, ThePreviewEndsOnTheLatestValuesOneWorkerAtATime) {
    FakeWorkers workers;
    PhotoModel m = loaded_photo(workers);
    m.step(test::NO_REPAINT);
    ASSERT_EQ(workers.jobs.size(), 1u);
    // A drag: many changes while the first job runs.
    for (int v = 1; v <= 30; ++v) {
        m.set_value(HUE, float(v));
        m.step(test::NO_REPAINT);
        EXPECT_LE(workers.running(), 1u);
    }
    EXPECT_EQ(workers.jobs.size(), 1u);
    workers.answer();
    const PhotoFrame arrived = m.step(test::NO_REPAINT);
    ASSERT_TRUE(arrived.adjusted);
    EXPECT_EQ(arrived.adjusted->row(0)[0], 0);
    // The same frame started the next job, with the latest values.
    ASSERT_EQ(workers.jobs.size(), 2u);
    EXPECT_EQ(workers.jobs[1].values.hue, 30);
    EXPECT_EQ(workers.running(), 1u);
    // A change on the very frame the answer comes is not lost either.
    m.set_value(HUE, 31);
    workers.answer();
    m.step(test::NO_REPAINT);
    ASSERT_EQ(workers.jobs.size(), 3u);
    EXPECT_EQ(workers.jobs[2].values.hue, 31);
    workers.answer();
    m.step(test::NO_REPAINT);
    // Nothing changed since: no further job.
    for (int i = 0; i < 5; ++i) m.step(test::NO_REPAINT);
    EXPECT_EQ(workers.jobs.size(), 3u);
    EXPECT_FALSE(m.adjusting());
    // A worker that goes without an answer frees the slot for the next one.
    m.set_value(HUE, 5);
    m.step(test::NO_REPAINT);
    workers.jobs.back().sender.reset();
    m.set_value(HUE, 6);
    m.step(test::NO_REPAINT);
    ASSERT_EQ(workers.jobs.size(), 5u);
    EXPECT_EQ(workers.jobs.back().values.hue, 6);
}

TEST(PhotoEditor, BeforeThePictureLoads) {
    FakeWorkers workers;
    test::PendingSlot pending = test::pending_slot();
    PhotoModel m(std::move(pending.slot), "/photos/photo.jpg", {}, workers.starter());
    m.set_value(HUE, 10);
    m.step(test::NO_REPAINT);
    EXPECT_FALSE(m.ready());
    EXPECT_TRUE(workers.jobs.empty());
    const test::ModelContext context;
    EXPECT_EQ(test::job_json(m.build_job(context.context())), (json{{"failed", ""}}));
    pending.sender.send(PicturePreview{test::noise_picture(40, 30), 4000, 3000});
    m.step(test::NO_REPAINT);
    ASSERT_EQ(workers.jobs.size(), 1u);
    EXPECT_EQ(workers.jobs[0].values.hue, 10);
}

TEST(PhotoEditor, CompareIsHeldOnly) {
    FakeWorkers workers;
    PhotoModel m = loaded_photo(workers);
    m.set_comparing(true);
    EXPECT_TRUE(m.comparing());
    m.set_comparing(false);
    EXPECT_FALSE(m.comparing());
}

}  // namespace
}  // namespace zk

// The edit commands' options: option words to the JSON edit object or the
// exact fault, over every value kind; the sub-word tables; options that
// follow their records; and mutated option values.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli/edits/edit_options.hpp"
#include "cli/help/help.hpp"
#include "ops/edit_schema/edit_schema.hpp"
#include "ops/params/ranges.hpp"
#include "ops/params/read.hpp"

namespace {

using namespace zk;
using nlohmann::json;

struct Row {
    std::string command, sub_word;
    std::vector<OptionArg> options;
    std::string want;  // the JSON object, or the fault when it does not start with "{"
};

// An option with a value. An empty string is still a value, unlike the absent one that `flag`
// passes, so `--at` with empty text is judged by the reader of times.
OptionArg opt(std::string name, std::string value) { return {std::move(name), std::move(value)}; }
OptionArg flag(std::string name) { return {std::move(name), std::nullopt}; }

// Integers and floats must differ where the record reads whole numbers.
bool same_json(const json& a, const json& b) {
    // The library's `==` compares numbers across types and would take 5 for 5.0. Comparing the
    // types first makes a whole number written as a float fail.
    if (a.type() != b.type()) return false;
    if (a.is_object()) {
        // With equal sizes, finding each key of `a` in `b` is enough to show that the two have the
        // same keys.
        if (a.size() != b.size()) return false;
        for (auto it = a.begin(); it != a.end(); ++it)
            if (!b.contains(it.key()) || !same_json(it.value(), b.at(it.key()))) return false;
        return true;
    }
    if (a.is_array()) {
        // Order counts in arrays, which is how the rows check that repeated options keep the order
        // they were typed in.
        if (a.size() != b.size()) return false;
        for (std::size_t i = 0; i < a.size(); ++i)
            if (!same_json(a[i], b[i])) return false;
        return true;
    }
    // Strings, booleans, nulls and numbers of equal type end here. -0.0 and 0.0 count as equal.
    return a == b;
}

TEST(CliEditOptions, OptionWordsToTheEditObjectOrTheFault) {
    // Times are read from the right in steps of 60: `0:01:30.5` is 0 + 60 + 30.5 = 90.5 and
    // `1:2:3` is 3600 + 120 + 3 = 3723. When a field is given twice the later value stays, but
    // list options such as `--area` add an entry each time. Faults quote the value exactly as
    // typed, spaces included. Commas, spaces and case are handled by each kind's own reader, so a
    // change to one kind should show up in its own group of rows.
    const std::vector<Row> rows{
        // Time
        {"video", "trim", {opt("--from", "90"), opt("--to", "1:30")}, R"({"edit":"video_trim","from":90.0,"to":90.0})"},
        {"video", "trim", {opt("--from", "0:01:30.5")}, R"({"edit":"video_trim","from":90.5})"},
        {"video", "trim", {opt("--from", " 1 : 30 ")}, R"({"edit":"video_trim","from":90.0})"},
        {"video", "trim", {opt("--from", "1e2")}, R"({"edit":"video_trim","from":100.0})"},
        {"video", "trim", {opt("--from", "1.5:30"), opt("--from", "1:2:3")}, R"({"edit":"video_trim","from":3723.0})"},
        {"video", "trim", {opt("--from", "-0")}, R"({"edit":"video_trim","from":-0.0})"},
        {"video", "trim", {opt("--from", "-1")}, "`--from` takes a time such as 90 or 1:30, not `-1`"},
        {"video", "trim", {opt("--from", "inf")}, "`--from` takes a time such as 90 or 1:30, not `inf`"},
        {"video", "trim", {opt("--from", "")}, "`--from` takes a time such as 90 or 1:30, not ``"},
        {"video", "trim", {opt("--from", "1:2:3:4")}, "`--from` takes a time such as 90 or 1:30, not `1:2:3:4`"},
        {"video", "trim", {opt("--from", "1::30")}, "`--from` takes a time such as 90 or 1:30, not `1::30`"},
        {"video", "trim", {opt("--from", "0x10")}, "`--from` takes a time such as 90 or 1:30, not `0x10`"},
        {"audio", "fade", {opt("--fade-in", "2"), opt("--fade-out", "0.5")},
         R"({"edit":"audio_fade","fade_in":2.0,"fade_out":0.5})"},
        // Number (not trimmed; inf and nan become null, which the record refuses)
        {"video", "speed", {opt("--factor", "5.")}, R"({"edit":"video_speed","factor":5.0})"},
        {"video", "speed", {opt("--factor", ".5")}, R"({"edit":"video_speed","factor":0.5})"},
        {"video", "speed", {opt("--factor", " 2")}, "`--factor` takes a number, not ` 2`"},
        {"video", "speed", {opt("--factor", "2.5e-1")}, R"({"edit":"video_speed","factor":0.25})"},
        {"video", "speed", {opt("--factor", "NaN")},
         "`video speed`: factor: invalid type: null, expected f64"},
        {"video", "speed", {opt("--factor", "-Infinity")},
         "`video speed`: factor: invalid type: null, expected f64"},
        {"audio", "channels", {opt("--left", "-1e400")},
         "`audio channels`: left: invalid type: null, expected f32"},
        // WholeNumber
        {"audio", "bitrate", {opt("--kbps", "+5")}, R"({"edit":"audio_bitrate","kbps":5})"},
        {"audio", "bitrate", {opt("--kbps", "007")}, R"({"edit":"audio_bitrate","kbps":7})"},
        {"audio", "bitrate", {opt("--kbps", " 5")}, "`--kbps` takes a whole number, not ` 5`"},
        {"audio", "bitrate", {opt("--kbps", "5.0")}, "`--kbps` takes a whole number, not `5.0`"},
        {"audio", "bitrate", {opt("--kbps", "-1")}, "`--kbps` takes a whole number, not `-1`"},
        {"audio", "bitrate", {opt("--kbps", "4294967296")}, "`--kbps` takes a whole number, not `4294967296`"},
        // Flag: the option's own boolean; the later of two options of one field counts
        {"video", "trim", {flag("--fast"), flag("--no-audio")},
         R"({"edit":"video_trim","exact":false,"keep_audio":false})"},
        {"video", "speed", {flag("--change-pitch")}, R"({"edit":"video_speed","keep_pitch":false})"},
        {"audio", "channels", {flag("--mono"), flag("--stereo")}, R"({"edit":"audio_channels","mono":false})"},
        {"audio", "channels", {flag("--stereo"), flag("--mono")}, R"({"edit":"audio_channels","mono":true})"},
        {"audio", "trim", {flag("--auto"), flag("--shorten-pauses")},
         R"({"edit":"audio_trim","auto":true,"shorten_pauses":true})"},
        // TimeList
        {"video", "split", {opt("--at", "10, 1:00,90.5")}, R"({"edit":"video_split","at":[10.0,60.0,90.5]})"},
        {"video", "frames", {opt("--at", "")}, "`--at` takes times separated by commas, not ``"},
        {"video", "frames", {opt("--at", "1,,2")}, "`--at` takes times separated by commas, not `1,,2`"},
        // PixelArea
        {"video", "crop", {opt("--area", " 1, 2 ,3 ,4 ")}, R"({"edit":"video_crop","area":{"x":1,"y":2,"w":3,"h":4}})"},
        {"image", "crop", {opt("--area", "1,2,3")}, "`--area` takes an area X,Y,W,H in pixels, not `1,2,3`"},
        {"image", "crop", {opt("--area", "1,2,3,4,5")}, "`--area` takes an area X,Y,W,H in pixels, not `1,2,3,4,5`"},
        {"image", "crop", {opt("--area", "1,2,3.5,4")}, "`--area` takes an area X,Y,W,H in pixels, not `1,2,3.5,4`"},
        // TimedAreaEntry, each option one entry, in order
        {"video", "redact", {opt("--area", "10,10,100,50@3-7.5"), opt("--area", "0,0,5,5")},
         R"({"edit":"video_redact","areas":[{"x":10,"y":10,"w":100,"h":50,"from":3.0,"to":7.5},{"x":0,"y":0,"w":5,"h":5}]})"},
        {"video", "redact", {opt("--area", "1,1,2,2@3-4-5")},
         "`--area` takes an area X,Y,W,H or X,Y,W,H@FROM-TO, not `1,1,2,2@3-4-5`"},
        // SpanList
        {"audio", "bleep", {opt("--at", "3.2-3.9,1:05-1:07")},
         R"({"edit":"audio_bleep","at":[{"from":3.2,"to":3.9},{"from":65.0,"to":67.0}]})"},
        {"audio", "bleep", {opt("--at", "5-3")}, R"({"edit":"audio_bleep","at":[{"from":5.0,"to":3.0}]})"},
        {"audio", "bleep", {opt("--at", "5")}, "`--at` takes sections such as 3.2-3.9,1:05-1:07, not `5`"},
        // Text, exactly as typed
        {"video", "redact", {opt("--color", " #ff0000 ")}, R"({"edit":"video_redact","color":" #ff0000 "})"},
        {"audio", "visualize", {opt("--shape", "square"), flag("--still")},
         R"({"edit":"audio_visualize","shape":"square","still":true})"},
        {"audio", "visualize", {opt("--shape", "round")},
         "`audio visualize`: shape: unknown variant `round`, expected one of `landscape`, `portrait`, `square`"},
        // PixelSize
        {"video", "crop", {opt("--size", "1080x1350")}, R"({"edit":"video_crop","size":{"w":1080,"h":1350}})"},
        {"video", "crop", {opt("--size", "1080 X 1350")}, R"({"edit":"video_crop","size":{"w":1080,"h":1350}})"},
        {"video", "crop", {opt("--size", "1080*1350")}, "`--size` takes a size such as 1080x1350, not `1080*1350`"},
        {"video", "crop", {opt("--size", "x1350")}, "`--size` takes a size such as 1080x1350, not `x1350`"},
        {"video", "crop", {opt("--size", "1080x1350x2")}, "`--size` takes a size such as 1080x1350, not `1080x1350x2`"},
        // ShapedAreaEntry
        {"image", "redact", {opt("--area", "1,2,3,4"), opt("--area", "5,6,7,8@ellipse"), opt("--area", "0,0,9,9@rect")},
         R"({"edit":"image_redact","areas":[{"x":1,"y":2,"w":3,"h":4},{"x":5,"y":6,"w":7,"h":8,"outline":"ellipse"},{"x":0,"y":0,"w":9,"h":9}]})"},
        {"image", "redact", {opt("--area", "0,0,10,10@0,0;1, 0;0.5,1")},
         R"({"edit":"image_redact","areas":[{"x":0,"y":0,"w":10,"h":10,"outline":"free","points":[[0.0,0.0],[1.0,0.0],[0.5,1.0]]}]})"},
        {"image", "redact", {opt("--area", "0,0,10,10@Ellipse")},
         "`--area` takes an area X,Y,W,H, X,Y,W,H@ellipse or X,Y,W,H@U,V;U,V;U,V, not `0,0,10,10@Ellipse`"},
        {"image", "redact", {opt("--area", "0,0,10,10@0,0;1,1;")},
         "`--area` takes an area X,Y,W,H, X,Y,W,H@ellipse or X,Y,W,H@U,V;U,V;U,V, not `0,0,10,10@0,0;1,1;`"},
        {"image", "redact", {opt("--area", "0,0,10,10@")},
         "`--area` takes an area X,Y,W,H, X,Y,W,H@ellipse or X,Y,W,H@U,V;U,V;U,V, not `0,0,10,10@`"},
        // ListItem and NamedValue
        {"metadata", "change", {opt("--remove", "exif/Model"), opt("--remove", "gps/GPSLatitude")},
         R"({"edit":"metadata","remove":["exif/Model","gps/GPSLatitude"]})"},
        {"metadata", "change", {opt("--set", "file/Title=a=b=c"), opt("--set", "=x"), opt("--set", "file/Title=B")},
         R"({"edit":"metadata","set":{"file/Title":"B","":"x"}})"},
        {"metadata", "change", {opt("--set", "file/Title")}, "`--set` takes NAME=VALUE, not `file/Title`"},
        {"metadata", "change", {flag("--remove-all"), flag("--remove-camera")},
         R"({"edit":"metadata","remove_all":true,"remove_camera":true})"},
        // PageAreaEntry, always with "pages"
        {"pdf", "redact", {opt("--area", "72,72,200,50@2-4"), opt("--area", "1.5, 2,3,4")},
         R"({"edit":"pdf_redact","areas":[{"x":72.0,"y":72.0,"w":200.0,"h":50.0,"pages":"2-4"},{"x":1.5,"y":2.0,"w":3.0,"h":4.0,"pages":""}]})"},
        {"pdf", "redact", {opt("--area", "1,2,3")}, "`--area` takes an area X,Y,W,H or X,Y,W,H@PAGES, not `1,2,3`"},
        {"pdf", "redact", {opt("--dpi", "300"), opt("--color", "#ffffff")},
         R"({"edit":"pdf_redact","dpi":300,"color":"#ffffff"})"},
        // Edits with no options, and the table's own faults
        {"video", "join", {}, R"({"edit":"video_join"})"},
        {"video", "mute", {}, R"({"edit":"video_mute"})"},
        {"image", "annotate", {}, R"({"edit":"image_annotate"})"},
        {"video", "Trim", {},
         "no video edit `Trim`: trim, crop, speed, split, frames, join, redact, resize, mute, subtitles"},
        {"audio", "cut", {}, "no audio edit `cut`: trim, normalize, bleep, channels, visualize, fade, bitrate"},
        {"image", "x", {}, "no image edit `x`: crop, adjust, frame, collage, redact, annotate, resize"},
        {"pdf", "pages", {}, "no pdf edit `pages`: redact"},
        {"metadata", "x", {}, "no metadata edit `x`: change"},
        {"video", "join", {opt("--from", "1")}, "`--from` does not apply to `video join`"},
        {"metadata", "change", {opt("--from", "1")}, "`--from` does not apply to `metadata change`"},
        // The record's own reader judges the object.
        {"image", "resize", {opt("--percent", "50"), opt("--width", "10")},
         R"({"edit":"image_resize","percent":50.0,"width":10})"},
        {"image", "adjust", {opt("--noise-reduction", "10"), opt("--exposure", "0.5")},
         R"({"edit":"image_adjust","noise_reduction":10.0,"exposure":0.5})"},
        {"image", "frame", {opt("--image", "back.jpg"), opt("--gradient", "2")},
         R"({"edit":"image_frame","image":"back.jpg","gradient":2})"},
        {"image", "collage", {opt("--layout", "row"), flag("--whole"), opt("--background", "#000000")},
         R"({"edit":"image_collage","layout":"row","whole":true,"background":"#000000"})"},
        {"video", "subtitles", {opt("--file", "a.srt"), opt("--size", "24")},
         R"({"edit":"video_subtitles","file":"a.srt","size":24})"},
        {"video", "resize", {opt("--height", "720")}, R"({"edit":"video_resize","height":720})"},
        {"audio", "normalize", {opt("--lufs", "-14"), opt("--lra", "7"), opt("--peak", "-1")},
         R"({"edit":"audio_normalize","lufs":-14.0,"lra":7.0,"peak":-1.0})"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.command + " " + row.sub_word);
        // The options pass through two stages: this one builds the JSON object, and the next call
        // also reads it into the edit's record. Good rows check both results.
        const auto object = edit_object_from_options(row.command, row.sub_word, row.options);
        const auto edit = edit_params_from_options(row.command, row.sub_word, row.options);
        if (row.want.starts_with("{")) {
            ASSERT_TRUE(object) << object.error();
            EXPECT_TRUE(same_json(*object, json::parse(row.want))) << object->dump();
            // The message is chosen by a condition because `error()` may be called only when there
            // is no value.
            EXPECT_TRUE(edit) << (edit ? "" : edit.error());
        } else {
            // Only the second stage is required to fail. For `--factor NaN` the number is accepted
            // as a word and becomes null, and it is the record that refuses it, with `video speed`
            // in front of the message.
            ASSERT_FALSE(edit);
            EXPECT_EQ(edit.error(), row.want);
        }
    }
}

// Each edit reads its option object into the record it names, and every
// option of a flag changes its field from the record's default.
TEST(CliEditOptions, OptionsFollowTheirRecords) {
    // Counts the table rows over the commands, so that an edit added or dropped without updating
    // this test is noticed.
    std::size_t rows = 0;
    for (const char* command : {"pdf", "video", "audio", "image", "metadata", "compress"}) {
        for (const auto& row : edit_commands_of(command)) {
            ++rows;
            SCOPED_TRACE(row.edit);
            // With no options the record holds its defaults, which must be readable for each edit
            // in the tables.
            const auto plain = edit_params_from_options(command, row.word, {});
            ASSERT_TRUE(plain) << plain.error();
            EXPECT_EQ(edit_name(*plain), row.edit);
            // Gathers the default of each boolean field by name. A record without booleans leaves
            // this null, and `contains` on null is false, so a flag pointing at such a record
            // fails the check below.
            const json defaults = [&] {
                json fields;
                // The visitor is compiled for each record type the edit can hold, while at run
                // time it sees the one this row made.
                std::visit(
                    [&](const auto& record) {
                        using R = std::remove_cvref_t<decltype(record)>;
                        // The compile-time test keeps fields of other types out, so the JSON holds
                        // booleans only and `get<bool>` below cannot meet another type.
                        for_each_field<R>([&](const auto& f) {
                            if constexpr (std::is_same_v<typename std::remove_cvref_t<decltype(f)>::Type, bool>)
                                fields[std::string(f.name)] = record.*(f.member);
                        });
                    },
                    *plain);
                return fields;
            }();
            // A field's flags include one that changes it (`--stereo` is
            // there to undo `--mono`).
            std::map<std::string, bool> changes;
            for (const auto& option : row.options) {
                if (option.kind != OptionKind::Flag) continue;
                const std::string field(option.field);
                // Also catches a flag whose table row names a field that does not exist or is not
                // a boolean. It must come before the `at` below, which would throw.
                ASSERT_TRUE(defaults.contains(field)) << option.name;
                // One flag that differs from the default is enough for its field. If `mono` is
                // false by default, `--mono` sets the entry to true and `--stereo`, which gives
                // false again, leaves it so.
                changes[field] = changes[field] || defaults.at(field).get<bool>() != option.flag;
            }
            // Checked after the loop, since a field's verdict is known only when its last flag has
            // been seen.
            for (const auto& [field, changed] : changes) EXPECT_TRUE(changed) << field << " has no flag that changes it";
        }
    }
    // From the words listed in the faults above: 10 for video, 7 for audio, 7 for image and 1 each
    // for pdf and metadata make 26, and the compress row is the 27th.
    EXPECT_EQ(rows, 27u);
    // `picture` is accepted on the command line but has no table here: the lookup answers with the
    // one that starts with `change`, not with the image edits. Callers must turn such a word into
    // its canonical form first.
    EXPECT_EQ(edit_commands_of("picture").front().word, "change") << "only canonical words have tables";
}

TEST(CliEditOptions, TheCommandLineUsesTheTables) {
    const EditOptionRules rules = edit_option_rules();
    // Holds `rules` by reference and takes the words by value, so each call reads its own list.
    const auto read = [&](std::vector<std::string> args) { return read_command_line(args, rules); };
    // A flag may also be written with a value: `--fast=yes` sets `exact` to false, just as the
    // bare flag does.
    auto a = read({"video", "trim", "a.mp4", "--from", "5", "--to", "9.5", "--fast=yes"});
    ASSERT_TRUE(a) << a.error().message;
    ASSERT_TRUE(a->edit);
    ASSERT_TRUE(std::holds_alternative<VideoTrim>(*a->edit));
    EXPECT_EQ(std::get<VideoTrim>(*a->edit).from, 5.0);
    EXPECT_EQ(std::get<VideoTrim>(*a->edit).to, 9.5);
    EXPECT_FALSE(std::get<VideoTrim>(*a->edit).exact);

    // The page edits become their records too.
    a = read({"pdf", "pages", "a.pdf", "--pages", "3,1", "--same-width"});
    // The check on `a` comes first, so `a->edit` is not touched when reading failed.
    ASSERT_TRUE(a && a->edit);
    EXPECT_EQ(std::get<PdfPages>(*a->edit).pages, "3,1");
    EXPECT_TRUE(std::get<PdfPages>(*a->edit).same_width);
    a = read({"pdf", "split", "a.pdf", "--every", "2"});
    ASSERT_TRUE(a && a->edit);
    EXPECT_EQ(std::get<PdfSplit>(*a->edit).every, 2u);
    a = read({"merge", "a.pdf", "b.pdf"});
    ASSERT_TRUE(a && a->edit);
    EXPECT_TRUE(std::holds_alternative<PdfMerge>(*a->edit));
    // Here `picture` does work, because the command line reader maps it to the image command
    // before the edit is looked up.
    a = read({"picture", "resize", "a.png", "--width", "10"});
    ASSERT_TRUE(a && a->edit);
    EXPECT_EQ(std::get<ImageResize>(*a->edit).width, 10u);

    // Gives the error message, or an empty string when the words were accepted, so an unexpected
    // success fails the comparison instead of reading an error that is not there.
    const auto fault = [&](std::vector<std::string> args) {
        const auto r = read(std::move(args));
        return r ? std::string() : r.error().message;
    };
    EXPECT_EQ(fault({"video", "trim", "a.mp4", "--from", "x"}), "`--from` takes a time such as 90 or 1:30, not `x`");
    EXPECT_EQ(fault({"video", "trim", "a.mp4", "--from"}), "`--from` needs a value");
    // `--from` exists for `video trim`, yet with `video crop` it is reported as unknown. The page
    // options below get the `does not apply` message instead.
    EXPECT_EQ(fault({"video", "crop", "a.mp4", "--from", "1"}), "unknown option `--from`; see `zentaruko-cli --help`");
    EXPECT_EQ(fault({"video", "speed", "a.mp4", "--factor", "nan"}),
              "`video speed`: factor: invalid type: null, expected f64");
    // `metadata` needs no sub-word: the file follows at once and the options are still those of
    // `change`.
    EXPECT_EQ(fault({"metadata", "a.jpg", "--set", "x"}), "`--set` takes NAME=VALUE, not `x`");

    // The page options are the page edits' own: refused where no edit takes
    // them instead of being dropped, and read as their descriptor says.
    EXPECT_EQ(fault({"pdf", "redact", "a.pdf", "--area", "1,2,3,4", "--pages", "1"}),
              "`--pages` does not apply to `pdf redact`");
    // The option stands before the sub-word, so whether it applies can be judged only once the
    // whole line is known.
    EXPECT_EQ(fault({"video", "--same-width", "trim", "a.mp4"}), "`--same-width` does not apply to `video trim`");
    // A plus sign is allowed, as `+720` shows below, so it is the zero that is refused.
    EXPECT_EQ(fault({"pdf", "split", "a.pdf", "--every=+0"}), "`--every` takes a number of pages, not `+0`");
    a = read({"pdf", "split", "a.pdf", "--every", "5000000000"});
    ASSERT_TRUE(a && a->edit);
    // 5000000000 is above 4294967295, so the count must be kept in more than 32 bits.
    EXPECT_EQ(std::get<PdfSplit>(*a->edit).every, 5000000000u);
    // Options may come before the command, and `organize` gives the same record as `pages`. The
    // three texts land in `pages`, `remove` and `rotate` as typed, with the page syntax inside
    // them left unread at this stage.
    a = read({"--rotate", "2:90", "pdf", "organize", "a.pdf", "--remove=4", "--pages", "1,2@90"});
    ASSERT_TRUE(a && a->edit);
    EXPECT_EQ(std::get<PdfPages>(*a->edit), (PdfPages{"1,2@90", "4", "2:90", false}));

    // The compress options fill the compress record; the last target given
    // wins, whether a share or a size.
    const auto compress = [&](std::vector<std::string> args) {
        args.insert(args.begin(), {"compress", "x.jpg"});
        const auto r = read(args);
        // An `EXPECT`, because `ASSERT` returns without a value and cannot be used in a lambda
        // that returns one. The next line hands back a default record on failure so that the test
        // can go on.
        EXPECT_TRUE(r && r->edit) << (r ? "" : r.error().message);
        return r && r->edit ? std::get<Compress>(*r->edit) : Compress{};
    };
    // Starts from a default record and changes what is named. Comparing whole records then also
    // catches an option that alters a field it should leave alone.
    const auto record = [](auto set) {
        Compress c;
        set(c);
        return c;
    };
    EXPECT_EQ(compress({}), Compress{});
    // Spaces around and inside a target are ignored, a plus sign is accepted and `px` is taken off
    // the end even when repeated, so `800pxpx` gives 800.
    EXPECT_EQ(compress({"--target", " 2 MB ", "--max-side", "800pxpx", "--height", "+720", "--strong"}),
              record([](Compress& c) {
                  c.strong = true;
                  c.target_mb = 2.0;
                  c.max_side = 800u;
                  c.video_height = 720u;
              }));
    EXPECT_EQ(compress({"--half", "--target=5%"}), record([](Compress& c) {
                  c.target_percent = 5.0;
                  c.half = true;
              }));
    // Giving a size must also clear the share set before it: 1.5 GB is 1500 MB and
    // `target_percent` is back at its default. The next case checks the opposite order.
    EXPECT_EQ(compress({"--target", "50%", "--target", "1.5g"}), record([](Compress& c) { c.target_mb = 1500.0; }));
    EXPECT_EQ(compress({"--target", "500kb", "--target", "20%"}), record([](Compress& c) { c.target_percent = 20.0; }));
    EXPECT_EQ(compress({"--height", "720", "--height", "480px"}), record([](Compress& c) { c.video_height = 480u; }));
    // The unit is fine; 12 is below the smallest side of 16.
    EXPECT_EQ(fault({"compress", "x.jpg", "--height=12px"}),
              "`--height` takes a number of pixels (16 or more), not `12px`");
    // A share must lie below 100%, since a target equal to the input would ask for no reduction.
    EXPECT_EQ(fault({"compress", "x.jpg", "--target", "100%"}),
              "`--target` takes a share such as `50%` or a size such as `2MB`, not `100%`");
    // Each of the two is valid alone, so this can be refused only when the options are looked at
    // together.
    EXPECT_EQ(fault({"compress", "x.jpg", "--half", "--max-side", "100"}), "`--half` and `--max-side` do not go together");
    // Where an edit has an option of the same name, its own wins.
    a = read({"video", "resize", "a.mp4", "--height", "720"});
    ASSERT_TRUE(a && a->edit);
    EXPECT_EQ(std::get<VideoResize>(*a->edit).height, 720u);
    // `--height` belongs both to `video resize` and to the compress options. It must reach the
    // edit and leave no trace among the latter, or one option would act twice.
    EXPECT_TRUE(a->compress_options.empty());
}

// A field's range, written once in its descriptor, is the schema's minimum
// and maximum and the numbers the help shows beside its option.
TEST(CliEditOptions, ADescriptorsRangeReachesTheSchemaAndTheHelp) {
    // Takes the range from the field's descriptor and compares it with the schema's limits, then
    // looks for its printed form in the help. A range changed in one of these places alone fails
    // here.
    const auto check = [](std::string_view edit, const char* field, std::optional<FieldRange> range,
                          const std::string& range_shown, Command command, const std::string& in_help) {
        SCOPED_TRACE(std::string(edit) + " " + field);
        // An `ASSERT` in this lambda leaves the lambda and not the test, so the second field is
        // still checked when the first one fails.
        ASSERT_TRUE(range);
        const auto schema = schema_for_edit(edit);
        ASSERT_TRUE(schema);
        const json& property = schema->at("properties").at(field);
        // Read as a double so that a limit stored as a whole number compares equal to the same
        // limit stored as a float.
        EXPECT_EQ(property.at("minimum").get<double>(), range->min);
        EXPECT_EQ(property.at("maximum").get<double>(), range->max);
        // An empty range text would let the search below succeed on the option's name alone.
        EXPECT_FALSE(range_shown.empty());
        EXPECT_NE(std::string(help_text_of_command(command)).find(in_help + range_shown), std::string::npos)
            << in_help + range_shown;
    };
    // The last argument is the help text that stands directly before the range: here the option
    // and a space, for `--hue` also an opening bracket. Rewording the help there means changing it
    // here too.
    check("video_speed", "factor", field_range<VideoSpeed>("factor"), range_text<VideoSpeed>("factor"),
          Command::Video, "--factor ");
    check("image_adjust", "hue", field_range<ImageAdjust>("hue"), range_text<ImageAdjust>("hue"), Command::Image,
          "--hue (");
}

// Every option the help of an edit command names is an option of one of its
// edits (or one of the general options it mentions).
TEST(CliEditOptions, TheHelpNamesOnlyRealOptions) {
    // Options the help may mention although no row of the edit tables has to list them. The list
    // is shared by the commands, so a name added here is accepted in the help of all six.
    const std::set<std::string> general{"--params", "--pages", "--remove", "--rotate", "--ranges", "--every",
                                        "--same-width", "--json"};
    for (const Command command :
         {Command::Pdf, Command::Video, Command::Audio, Command::Image, Command::Metadata, Command::Compress}) {
        const std::string_view word = command_name(command);
        SCOPED_TRACE(word);
        // Built anew for each command, so an option of `video` does not excuse its mention in the
        // help of `audio`.
        std::set<std::string> known;
        for (const auto& row : edit_commands_of(word))
            for (const auto& option : row.options) known.insert(option.name);
        const std::string text(help_text_of_command(command));
        // Finds each `--` in the text and takes the lower-case letters and hyphens after it as the
        // name, so `--max-side` is read whole and stops at the space or bracket behind it. The
        // cast matters because `islower` is undefined for negative values, which bytes of
        // non-ASCII text can be.
        for (std::size_t at = 0; (at = text.find("--", at)) != std::string::npos;) {
            std::size_t end = at + 2;
            while (end < text.size() && (std::islower(static_cast<unsigned char>(text[end])) || text[end] == '-')) ++end;
            const std::string name = text.substr(at, end - at);
            // `end` is at least two past the old position, so the search moves on and the loop
            // ends.
            at = end;
            // Two hyphens with no letter after them are punctuation and name no option.
            if (name == "--") continue;
            EXPECT_TRUE(known.contains(name) || general.contains(name)) << name;
        }
    }
}

TEST(CompressValues, TargetAndPixels) {
    using U = CompressTarget::Unit;
    struct Good {
        const char* text;
        CompressTarget want;
    };
    // Units are decimal and case does not matter: `500K` is 500 / 1000 = 0.5 MB and `2GB` is 2 *
    // 1000 = 2000 MB. White space is dropped even between digits, and so is the Unicode em space
    // in the last entry, where `7 5 %` gives 75.
    const Good good[] = {
        {"50%", {U::Percent, 50}},     {" 2 MB ", {U::Megabytes, 2}},     {"500kb", {U::Megabytes, 0.5}},
        {"500K", {U::Megabytes, 0.5}}, {"1.5g", {U::Megabytes, 1500}},    {"2GB", {U::Megabytes, 2000}},
        {"3m", {U::Megabytes, 3}},     {"+.5mb", {U::Megabytes, 0.5}},    {"1e3kb", {U::Megabytes, 1}},
        {"99.9%", {U::Percent, 99.9}}, {"\t7 5 %\xE2\x80\x83", {U::Percent, 75}},
    };
    for (const auto& g : good) {
        auto r = parse_target_option("--target", g.text);
        ASSERT_TRUE(r) << g.text;
        EXPECT_EQ(*r, g.want) << g.text;
    }
    // The unit is required and a share must lie strictly between 0 and 100. The limits of a double
    // are covered too: `1e400mb` is too large to hold, `1e308g` overflows when multiplied by 1000,
    // and `1e-400mb` is too small to be told from zero.
    for (const char* bad : {"3", "100%", "0%", "-5mb", "0mb", "mb", "%", "2b", "2 tb", "inf mb", "nanmb", "1e400mb",
                            "1e308g", "5mb%", "2,5mb", "0x10mb", "1e-400mb", ""}) {
        auto r = parse_target_option("--target", bad);
        ASSERT_FALSE(r) << bad;
        EXPECT_EQ(r.error(), "`--target` takes a share such as `50%` or a size such as `2MB`, not `" + std::string(bad) + "`");
    }

    struct Pixels {
        const char* text;
        // No value means that the text must be refused.
        std::optional<std::uint32_t> want;
    };
    // 16 is the lowest value accepted and 4294967295 the highest that 32 bits hold; the neighbours
    // 15 and 4294967296 are refused. Unlike a target, a pixel count takes no spaces, and its `px`
    // must be in lower case.
    const Pixels pixels[] = {
        {"16", 16},   {"+800", 800},      {"800px", 800},       {"800pxpx", 800}, {"4294967295", 4294967295u},
        {"15", {}},   {"4294967296", {}}, {"px", {}},           {" 800", {}},     {"800 px", {}},
        {"-20", {}},  {"1e3", {}},        {"++20", {}},         {"20PX", {}},
    };
    for (const auto& p : pixels) {
        auto r = parse_pixels_option("--max-side", p.text);
        if (p.want) {
            EXPECT_EQ(r, *p.want) << p.text;
        } else {
            ASSERT_FALSE(r) << p.text;
            EXPECT_EQ(r.error(), "`--max-side` takes a number of pixels (16 or more), not `" + std::string(p.text) + "`");
        }
    }
}

// Flipped, cut and repeated bytes of valid values never crash a reader and
// every fault is one of the kind's own messages.
TEST(CliEditOptions, MutatedOptionValues) {
    // One valid value for most kinds of option. The compress options have no sub-word, so theirs
    // is empty.
    struct Sample {
        const char* command;
        const char* sub_word;
        const char* option;
        const char* value;
    };
    const Sample samples[] = {
        {"video", "trim", "--from", "0:01:30.5"},     {"video", "split", "--at", "10,1:00,90.5"},
        {"video", "crop", "--area", "1,2,3,4"},       {"video", "crop", "--size", "1080x1350"},
        {"video", "redact", "--area", "1,2,3,4@3-7"}, {"audio", "bleep", "--at", "3.2-3.9,1:05-1:07"},
        {"image", "redact", "--area", "0,0,9,9@0,0;1,0;0.5,1"},
        {"metadata", "change", "--set", "a=b"},       {"pdf", "redact", "--area", "72,72,200,50@2-4"},
        {"audio", "bitrate", "--kbps", "128"},        {"video", "speed", "--factor", "1.5e0"},
        {"compress", "", "--target", "1.5 MB"},      {"compress", "", "--max-side", "800px"},
    };
    std::mt19937 rng(24);
    // The characters that valid values are made of. Replacing one by another keeps the text close
    // to valid, so more of the readers' later checks are reached than with random bytes, which the
    // last case of the switch covers.
    const std::string alphabet = "0123456789.,:;-+@xXe= \t";
    for (int round = 0; round < 40000; ++round) {
        const Sample& s = samples[rng() % std::size(samples)];
        std::string v = s.value;
        switch (rng() % 4) {
            case 0:
                // The sample is copied fresh in each round and changed once, so `v` is not empty
                // here as long as no sample is; the check guards the remainder by zero if one is
                // added.
                if (!v.empty()) v[rng() % v.size()] = alphabet[rng() % alphabet.size()];
                break;
            case 1: v.resize(rng() % (v.size() + 1)); break;
            case 2: {
                // The position may be the end, where nothing is repeated; elsewhere up to 3
                // characters are doubled, which makes values such as `1::30` or `1,,2`.
                const std::size_t at = rng() % (v.size() + 1);
                v.insert(at, v.substr(at, rng() % 4));
                break;
            }
            default:
                if (!v.empty()) v[rng() % v.size()] = static_cast<char>(rng() % 256);
        }
        const auto r = edit_params_from_options(s.command, s.sub_word, std::vector<OptionArg>{{s.option, v}});
        // A changed value may still be valid, and then there is nothing to compare it with: the
        // round has shown that reading it ends normally.
        if (r) continue;
        const std::string& m = r.error();
        // A fault comes from one of two places. The option's reader starts with the option, as in
        // `--from` takes, and the record's reader starts with the command and sub-word, as in
        // `video speed`. A message from anywhere else, such as the JSON library, fails the test.
        const bool own = m.starts_with(std::string("`") + s.option + "` takes ") ||
                         m.starts_with(std::string("`") + s.command + " " + s.sub_word + "`: ");
        EXPECT_TRUE(own) << s.option << " " << v << ": " << m;
    }
}

}  // namespace

// A job's failure names its input once: the message loses a leading copy
// of the input's path, as given or made absolute.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "ops/jobs/job_failure.hpp"

namespace {

namespace fs = std::filesystem;
using namespace zk;

TEST(JobFailureText, TheInputIsNamedOnce) {
    // Read at run time, because the absolute form of a relative input depends on the folder the
    // test is started in.
    const std::string here = fs::current_path().string();
    const struct {
        fs::path input;
        std::string message, want;
    } rows[] = {
        {"img/anim.gif", "img/anim.gif: the file holds 3 frames", "the file holds 3 frames"},
        {"pdf/x.pdf", here + "/pdf/x.pdf: the PDF is password-protected", "the PDF is password-protected"},
        {"./pdf/x.pdf", here + "/pdf/x.pdf: the PDF is password-protected", "the PDF is password-protected"},
        {"pdf/x.pdf", "pdf/y.pdf: the PDF is password-protected", "pdf/y.pdf: the PDF is password-protected"},
        {"a.png", "a.png: ", "a.png: "},
        {"a.png", "cannot read it", "cannot read it"},
    };
    // An input given as "./pdf/x.pdf" still matches the path without "./", so spelling differences
    // must not matter. The message "a.png: " stays whole, since cutting it would leave nothing to
    // show, and the path of another file is kept.
    for (const auto& row : rows) {
        JobResult result = std::unexpected(JobFailure{row.message, FailureKind::Failed});
        drop_repeated_input(result, row.input);
        EXPECT_EQ(result.error().message, row.want) << row.input;
    }
    // A made file has no message to shorten and must pass through untouched.
    JobResult made = fs::path("a.webp");
    drop_repeated_input(made, "a.png");
    EXPECT_EQ(made, JobResult(fs::path("a.webp")));
}

}  // namespace

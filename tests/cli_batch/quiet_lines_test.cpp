// Quiet leaves out progress and what went well, never a failure.
#include <gtest/gtest.h>

#include <string>

#include "cli/batch/progress_display.hpp"

namespace {

using namespace zk;
namespace fs = std::filesystem;

// A quiet display still counts a success it does not print, so the failure of the second job reads
// `[2/2]`. The closing message is held back as well, even though it mentions a failure.
TEST(CliBatchQuiet, FailuresAreStillTold) {
    std::string text;
    const auto sink = [&](std::string_view s) { text += s; };
    const JobResult made = fs::path("./out/a.webp");
    const JobResult failed = std::unexpected(JobFailure{"cannot read it", FailureKind::Failed});

    ProgressDisplay q(true, true, 2, sink);
    q.job_started(0, "a.jpg");
    q.job_started(1, "b.jpg");
    q.maybe_redraw();
    q.job_finished(0, "a.jpg", made);
    q.job_finished(1, "b.jpg", failed);
    q.print_above_progress("Made 1 file; 1 could not be made.");
    EXPECT_EQ(text, "[2/2] b.jpg: cannot read it\n");

    text.clear();
    // `print_job_line` follows the same rule without a counter: the made file leaves no text and
    // the failed one is told.
    ProgressDisplay one(true, false, 1, sink);
    one.print_job_line("a.jpg", made);
    one.print_job_line("b.jpg", failed);
    EXPECT_EQ(text, "b.jpg: cannot read it\n");
}

}  // namespace

#pragma once
// The making commands of `zentaruko-cli` over all their files: the plan
// the command line asks for, the inputs, the run through the job service,
// the answer in input order and the exit code.
#include <expected>
#include <filesystem>

#include "cli/args/args.hpp"
#include "ops/edit/edit.hpp"
#include "ops/jobs/jobs.hpp"

namespace zk {

// What the command line asks of each file; a usage error before anything runs.
std::expected<JobPlan, CliError> job_plan_of(const CliArgs& args);

// The `--params` file read as the parameters of CHOSEN's edit.
std::expected<Edit, CliError> edit_from_params_file(const std::filesystem::path& file, const Edit& chosen);

// The whole run: its exit code (0, 1, 4 or 130) or the error that ends it
// before any job.
std::expected<int, CliError> run_making_command(const CliArgs& args);

}  // namespace zk

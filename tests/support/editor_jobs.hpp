#pragma once
// What the editor model tests share: a context to build jobs with, and a
// built job as the edit object it runs ({"edit": NAME, ...its parameters}).
#include <nlohmann/json.hpp>

#include "ops/params/schema.hpp"
#include "ui/editor/framework/job.hpp"

namespace zk::test {

struct ModelContext {
    Palette palette{};
    Settings settings{};
    EditorContext context() const { return EditorContext{palette, settings, Language::English}; }
};

// The job's edit as its JSON object; the message when the build failed.
inline nlohmann::json job_json(const BuiltJob& job) {
    if (!job) return {{"failed", job.error()}};
    const auto* edit_job = dynamic_cast<const EditJob*>(job->get());
    if (!edit_job) return {{"failed", "not an edit job"}};
    nlohmann::json out = std::visit([](const auto& record) { return param_json(record); }, edit_job->edit());
    out["edit"] = std::string(edit_name(edit_job->edit()));
    return out;
}

}  // namespace zk::test

#pragma once
// The error of an edit. Callers tell the kinds apart: Message and Field are
// complaints about the request, Failed a failure of the file, the computer or
// the work, MissingTool a missing outside program, Cancelled a stop on request.
#include <cstdint>
#include <expected>
#include <string>

namespace zk {

struct EditError {
    enum class Kind : std::uint8_t { Message, MissingTool, Field, Failed, Cancelled };
    Kind kind = Kind::Failed;
    std::string text;   // Message, Failed: the text; MissingTool: the tool's display name; Field: the message
    std::string field;  // Field: the field's JSON name
    // Failed: the outside program whose own words `text` is ("FFmpeg"), or
    // empty for ours; windows say it in their own words.
    std::string tool;

    // The display form the command line and the tool server show.
    std::string display() const {
        switch (kind) {
        case Kind::MissingTool: return "this needs " + text + ", which was not found";
        case Kind::Field: return "`" + field + "`: " + text;
        case Kind::Cancelled: return "cancelled";
        case Kind::Message:
        case Kind::Failed: break;
        }
        return text;
    }

    static EditError message(std::string text) { return {Kind::Message, std::move(text), {}, {}}; }
    static EditError missing_tool(std::string tool) { return {Kind::MissingTool, std::move(tool), {}, {}}; }
    static EditError failed(std::string text) { return {Kind::Failed, std::move(text), {}, {}}; }
    static EditError tool_failed(std::string tool, std::string text) {
        return {Kind::Failed, std::move(text), {}, std::move(tool)};
    }
    static EditError cancelled() { return {Kind::Cancelled, {}, {}, {}}; }

    // What is said, not who said it.
    bool operator==(const EditError& o) const { return kind == o.kind && text == o.text && field == o.field; }
};

// A parameter field that does not fit, shown as "`FIELD`: MESSAGE".
inline EditError field_error(std::string field, std::string message) {
    return {EditError::Kind::Field, std::move(message), std::move(field), {}};
}

template <class T>
using EditResult = std::expected<T, EditError>;

}  // namespace zk

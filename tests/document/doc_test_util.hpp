#pragma once
// Shared helpers of the document tests: temporary folders, outside programs
// started without a shell, and small fixture builders.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/document/document.hpp"

extern char** environ;

namespace zk::test {

namespace fs = std::filesystem;

class TempDir {
public:
    TempDir() {
        std::string tmpl = (fs::temp_directory_path() / "zk-doc-XXXXXX").string();
        path_ = ::mkdtemp(tmpl.data());
    }
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }
    fs::path operator/(const std::string& name) const { return path_ / name; }

private:
    fs::path path_;
};

inline void write_bytes(const fs::path& p, const std::string& bytes) {
    std::ofstream f(p, std::ios::binary);
    f << bytes;
}

inline std::string read_bytes(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// Starts a program with its stdout sent to a file; returns its pid or -1.
inline pid_t start_program(const std::vector<std::string>& args, const fs::path& stdout_file = "/dev/null") {
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, stdout_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    int rc = posix_spawn(&pid, args[0].c_str(), &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    return rc == 0 ? pid : -1;
}

// Waits for a started program; returns its exit status.
inline int wait_program(pid_t pid) {
    if (pid < 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Runs a program with its stdout sent to a file; returns the exit status.
inline int run_program(const std::vector<std::string>& args, const fs::path& stdout_file = "/dev/null") {
    return wait_program(start_program(args, stdout_file));
}

inline std::string run_output(const std::vector<std::string>& args, const fs::path& scratch) {
    fs::path out = scratch / "stdout.txt";
    if (run_program(args, out) != 0) return "<failed>";
    return read_bytes(out);
}

// A package holding one XML part, as DOCX and ODT readers expect.
inline std::string package_with(const std::string& entry, const std::string& xml) {
    return write_zip_package({{entry, xml}}, false).value();
}

inline std::string docx_with_body(const std::string& body) {
    return package_with("word/document.xml",
                        "<?xml version=\"1.0\"?><w:document xmlns:w=\"urn:w\"><w:body>" + body +
                            "</w:body></w:document>");
}

inline std::string odt_with(const std::string& styles, const std::string& body) {
    return package_with("content.xml",
                        "<office:document-content xmlns:office=\"o\" xmlns:style=\"s\" xmlns:text=\"t\" "
                        "xmlns:table=\"tb\" xmlns:fo=\"f\"><office:automatic-styles>" +
                            styles + "</office:automatic-styles><office:body><office:text>" + body +
                            "</office:text></office:body></office:document-content>");
}

// Compact text form of a document for table-driven comparisons:
// H2[..] P[..] L-[..] L1[..] T[[a|b][c]]; runs as text, *bold*, _italic_, ~both~.
inline std::string runs_form(const Runs& runs) {
    std::string out;
    for (std::size_t i = 0; i < runs.size(); ++i) {
        if (i) out += ",";
        const auto& r = runs[i];
        std::string t = r.text;
        for (std::size_t p; (p = t.find('\n')) != std::string::npos;) t.replace(p, 1, "\\n");
        for (std::size_t p; (p = t.find('\t')) != std::string::npos;) t.replace(p, 1, "\\t");
        const char* m = r.bold && r.italic ? "~" : r.bold ? "*" : r.italic ? "_" : "";
        out += m + t + m;
    }
    return out;
}

inline std::string doc_form(const Document& doc) {
    std::string out;
    for (const auto& b : doc.blocks) {
        if (!out.empty()) out += " ";
        if (const auto* h = std::get_if<Heading>(&b)) out += "H" + std::to_string(h->level) + "[" + runs_form(h->runs) + "]";
        else if (const auto* p = std::get_if<Paragraph>(&b)) out += "P[" + runs_form(p->runs) + "]";
        else if (const auto* l = std::get_if<ListItem>(&b)) out += std::string(l->ordered ? "L1" : "L-") + "[" + runs_form(l->runs) + "]";
        else if (const auto* t = std::get_if<Table>(&b)) {
            out += "T[";
            for (const auto& row : t->rows) {
                out += "[";
                for (std::size_t c = 0; c < row.size(); ++c) out += (c ? "|" : "") + runs_form(row[c]);
                out += "]";
            }
            out += "]";
        }
    }
    return out;
}

}  // namespace zk::test

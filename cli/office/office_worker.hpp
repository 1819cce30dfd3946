#pragma once
// The hidden worker mode: `zentaruko-cli --office-worker INPUT OUTPUT [CHARACTERS]`
// turns one DOCX, PPTX or XLSX file into a PDF in a process of its own.
#include <string>
#include <vector>

namespace zk {

// The arguments after "--office-worker"; returns the exit code 0, 1 or 2.
int run_office_worker(const std::vector<std::string>& args);

// The characters of `characters` that no font of the system or of the
// worker's own fonts can show, in order (repeats kept).
std::u32string characters_without_font(const std::u32string& characters);

}  // namespace zk

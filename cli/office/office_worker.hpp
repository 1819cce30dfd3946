#pragma once
// The hidden worker mode: `zentaruko-cli --office-worker INPUT OUTPUT [CHARACTERS]`
// turns one DOCX, PPTX or XLSX file into a PDF in a process of its own.
#include <string>
#include <vector>

namespace zk {

// The arguments after "--office-worker"; returns the exit code 0, 1 or 2.
// The converter and its text and drawing libraries sit in a module beside
// the program, loaded only here, so every other mode starts without them.
int run_office_worker(const std::vector<std::string>& args);

}  // namespace zk

#pragma once
// Registers the PDF and any-file editors (compress, metadata, merge_pdf,
// organize_pdf, redact_pdf) with the editor factory.
namespace zk {

void register_file_editors();

}  // namespace zk

#include "ui/editor/file_editors/file_editors.hpp"

#include "ui/editor/compress/compress_editor.hpp"
#include "ui/editor/metadata/metadata_editor.hpp"
#include "ui/editor/organize/organize_editor.hpp"
#include "ui/editor/pdf_merge/merge_pdf_editor.hpp"
#include "ui/editor/redact_pdf/redact_pdf_editor.hpp"

namespace zk {

void register_file_editors() {
    register_editor("compress", &CompressEditor::make);
    register_editor("metadata", &MetadataEditor::make);
    register_editor("merge_pdf", &MergePdfEditor::make);
    register_editor("organize_pdf", &OrganizePdfEditor::make);
    register_editor("redact_pdf", &RedactPdfEditor::make);
}

}  // namespace zk

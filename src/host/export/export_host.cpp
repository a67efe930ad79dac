#include "host/export/export_host.h"

#include <iostream>

#include "host/export/issue_export.h"
#include "output/output_file.h"

namespace retrace::host {

int RunExport(const Options& options) {
    try {
        exporter::WriteExport(options.export_dir, exporter::IssueFiles());
    } catch (const exporter::ExportRefused& e) {
        std::cerr << "retrace: --export refused: " << e.what() << "\n";
        return 2;
    } catch (const output::OutputError& e) {
        std::cerr << "retrace: --export: " << e.what() << "\n";
        return 2;
    }
    return 0;
}

}  // namespace retrace::host

// The page's "Download the issue": the whole-issue export's files as one zip, made by the
// export's own code in a worker of the page (issue-worker.js), so the page goes on meanwhile.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "host/export/issue_export.h"

extern "C" {

// The archive, in memory the caller frees, its size in *size; null when the export fails.
std::uint8_t* RetraceIssueArchive(std::uint32_t* size) {
    try {
        const std::vector<std::uint8_t> zip =
            retrace::host::exporter::IssueArchive(retrace::host::exporter::IssueFiles());
        auto* bytes = static_cast<std::uint8_t*>(std::malloc(zip.size()));
        if (!bytes) return nullptr;
        std::memcpy(bytes, zip.data(), zip.size());
        *size = static_cast<std::uint32_t>(zip.size());
        return bytes;
    } catch (const std::exception&) {
        return nullptr;
    }
}

}  // extern "C"

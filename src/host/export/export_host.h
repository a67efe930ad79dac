// retrace --export DIR: the whole issue written into DIR as ordinary files (issue_export.h).
#pragma once

#include "host/session/options.h"

namespace retrace::host {

// 0 when every file is in place; 2, with a message, when the folder is refused or a file cannot
// be written (nothing half-written is left).
int RunExport(const Options& options);

}  // namespace retrace::host

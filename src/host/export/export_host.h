// retrace --export DIR: the whole issue written into DIR as ordinary files (issue_export.h).
#pragma once

#include "host/session/options.h"

namespace retrace::host {

// 0 when every file is in place; 2, with a message, when the folder is refused or a file cannot
// be written (nothing half-written is left).
int RunExport(const Options& options);

// --tune FILE: the juke-box tune --open names as a sound file; 0 when it is written, 2 with a
// message for a place that is no tune or a file that cannot be written.
int RunTune(const Options& options);

}  // namespace retrace::host

// The batch program's run: from the command line to the finished images.
#pragma once

#include <string>
#include <vector>

// Runs pageloom-batch with the arguments (without the program name) and
// returns its exit status: 0 when every task completed, 1 when any did not,
// 2 for a usage error, 130 when stopped by an interrupt. `program` is the
// name it was started by, for the command that resumes a stopped batch.
int XH_RunBatch(const std::string& program, const std::vector<std::string>& args);

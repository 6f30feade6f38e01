// Runs a program to its end, with stdin from /dev/null, and collects what it wrote:
//     ChildResult r = runChild({exe, "st.cmd"});  r.exitCode, r.out, r.err
#pragma once

#include <string>
#include <vector>

struct ChildResult {
    int exitCode = -1;    // the exit status, or -1 when it did not exit normally
    int termSignal = 0;   // the signal that ended it, if one did
    std::string out;      // its standard output
    std::string err;      // its standard error
};

ChildResult runChild(const std::vector<std::string> &argv);

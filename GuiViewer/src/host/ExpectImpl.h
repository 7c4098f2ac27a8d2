#pragma once
// Reports internal expectations that failed: one line on standard error and
// in the host main window's status bar.  The result says whether the caller
// should go on as if the expectation had held; callers go on only where
// they say so.
#include <string>

namespace qor {

class ExpectImpl {
public:
    static bool expectFail(const char* expression, const char* sourcePath, int line);
    // Number of failures reported so far in this process.
    static int failureCount();
    // The text of the last failure ("Expectation failed: <expression>
    // (<path>, line <n>)"), empty before the first.
    static const std::string& lastFailure();
};

}  // namespace qor

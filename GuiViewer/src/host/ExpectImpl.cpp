#include "GuiViewer/src/host/ExpectImpl.h"

#include <cstdio>
#include <string>

#include <QStatusBar>

#include "GuiViewer/src/host/AppWindowBase.h"

namespace qor {

namespace {
int g_failures = 0;
std::string g_last;
}

bool ExpectImpl::expectFail(const char* expression, const char* sourcePath, int line) {
    ++g_failures;
    const std::string text = std::string("Expectation failed: ") + (expression ? expression : "") + " (" +
                             (sourcePath ? sourcePath : "?") + ", line " + std::to_string(line) + ")";
    g_last = text;
    std::fprintf(stderr, "%s\n", text.c_str());
    // Not a modal box: a failed expectation inside a mouse gesture or a
    // link poll must not stop the program until someone answers it.
    if (AppWindowBase* host = AppWindowBase::baseInstance()) host->statusBar()->showMessage(QString::fromStdString(text), 10000);
    return false;
}

int ExpectImpl::failureCount() { return g_failures; }

const std::string& ExpectImpl::lastFailure() { return g_last; }

}  // namespace qor

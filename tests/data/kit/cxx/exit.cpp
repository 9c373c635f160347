// An exit of one's own in C++, built against the installed kit through its CMake package. It
// looks a product up in the host's catalogue and answers through the pool; each exit code
// names the step that failed.
#include <tovix/vars.h>

#include <string>

int main() {
    ProductPaths paths = {"unset", "unset"};
    if (QueryInstalledProduct("Varentis", "Client", "1", &paths) != 1) {
        return 2;
    }
    const std::string answer = std::string("C++ saw ") + paths.FilePath + " and " + paths.WorkPath;
    if (SetInstallVar("KITANSWER", answer.c_str()) != 1) {
        return 3;
    }
    return SetDisableFlag("no") == 0 ? 0 : 4;
}

// VNCFGMIG: puts the product's configuration file vnt.ini in place in the work directory.
//
// The sample vnt.smp becomes vnt.ini unless a vnt.ini is there already (the sample is then
// deleted). Afterwards the vnt.ini of an earlier installation, under VNTWORKPATH or else
// on the boot drive, is moved over it: copied onto the target, then deleted. The exit reads
// no argument, shows nothing, never reads a file's content and always ends with 0.
#include "files.h"
#include "instvar.h"

#include <cstdint>
#include <cstring>

namespace {

// Forms `value` followed by `literal` in a 256-byte path area. False when the name does not
// fit; such a name is never formed cut, and the step that needs it is skipped.
bool FormName(char (&area)[256], const char* value, const char* literal) {
    const std::size_t valueLength = std::strlen(value);
    const std::size_t literalLength = std::strlen(literal);
    if (valueLength + literalLength >= sizeof area) {
        return false;
    }
    std::memcpy(area, value, valueLength);
    std::memcpy(area + valueLength, literal, literalLength + 1);
    return true;
}

} // namespace

int main() {
    char workDir[256];
    char value[256];
    char source[256];
    char target[256];

    if (!QueryWholeVariable("KPXIWORKDIR", workDir) || !FormName(source, workDir, "\\vnt.smp") ||
        !FormName(target, workDir, "\\vnt.ini")) {
        return 0;
    }
    if (FileStatus(target) == 0) {
        FileDelete(source); // the vnt.ini already there stays in force
    } else {
        FileRename(source, target);
    }

    bool moved = false;
    if (QueryWholeVariable("VNTWORKPATH", value) && std::strcmp(value, workDir) != 0 &&
        FormName(source, value, "\\vnt.ini") && FileCopyReplace(source, target) == 0) {
        moved = true;
        FileDelete(source);
    }
    if (moved) {
        return 0;
    }

    if (QueryWholeVariable("KPXIBOOTDRIVE", value) && FormName(source, value, ":\\vnm\\vnt.ini") &&
        FileCopyReplace(source, target) == 0) {
        FileDelete(source);
    }
    return 0;
}

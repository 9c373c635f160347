/* An exit of one's own in C, built against the installed kit with pkg-config. It reads what
 * the host published and answers through the pool; each exit code names the step that
 * failed. */
#include <tovix/vars.h>

#include <stdio.h>
#include <string.h>

int main(void) {
    char value[TOVIX_VALUE_AREA];
    char answer[TOVIX_VALUE_AREA + 8];
    uint32_t size = TOVIX_VALUE_SIZE;
    if (QueryInstallVar("kpxiworkdir", value, &size) != TOVIX_FOUND_IN_POOL) {
        return 2;
    }
    snprintf(answer, sizeof answer, "C saw %s", value);
    if (SetInstallVar("KitAnswer", answer) != 1) {
        return 3;
    }
    size = TOVIX_VALUE_SIZE;
    if (QueryInstallVar("KITFROMENV", value, &size) != TOVIX_FOUND_IN_ENVIRONMENT ||
        strcmp(value, "env") != 0) {
        return 4;
    }
    if (QueryOwnerWindow() != 1234u) {
        return 5;
    }
    if (SetDisableFlag("Yes") != 1) {
        return 6;
    }
    return SetInstallVar("KITGONE", NULL) == 1 ? 0 : 7;
}

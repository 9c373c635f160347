// The installer context built on the variables: the owner window, the disable flag, and
// the catalogue's answer on an installed product.
#include "instvar.h"

#include "callturn.h"
#include "profile.h"

#include <cstring>
#include <initializer_list>
#include <mutex>

std::uint32_t QueryOwnerWindow() {
    const std::lock_guard<std::recursive_mutex> turn(CallTurn());
    char area[50];
    std::uint32_t size = sizeof area;
    if (QueryInstallVar("KPXIOWNER", area, &size) == TOVIX_NOT_FOUND || !ArrivedWhole(area, size)) {
        return 0;
    }
    std::uint32_t handle = 0;
    for (const unsigned char* at = reinterpret_cast<const unsigned char*>(area); *at; ++at) {
        handle = handle * 10u + (static_cast<std::uint32_t>(*at) - 48u);
    }
    return handle;
}

std::int32_t SetDisableFlag(const char* answer) {
    const std::lock_guard<std::recursive_mutex> turn(CallTurn());
    if (answer == nullptr) {
        return 0;
    }
    static const char kYes[] = "yes";
    std::size_t i = 0;
    for (;; ++i) {
        char c = answer[i];
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c + 0x20);
        }
        if (c != kYes[i] || c == '\0') {
            break;
        }
    }
    const bool yes = answer[i] == '\0' && kYes[i] == '\0';
    SetInstallVar("KPXIDISABLE", yes ? "TRUE" : "FALSE");
    return yes ? 1 : 0;
}

namespace {

// Reads `key` of `application` into a 256-byte area; a value too long for it reads as
// absent, so that no cut text is taken for the real one.
void ReadCatalogueText(ProfileHandle profile, const char* application, const char* key,
                       char (&area)[256]) {
    area[0] = '\0';
    if (ProfileQueryText(profile, application, key, nullptr, area, sizeof area) >= sizeof area) {
        area[0] = '\0';
    }
}

// Copies a non-empty value into a record field when it fits there with its NUL; a value
// that does not fit leaves the field as it was.
template <std::size_t N> void FillField(char (&field)[N], const char (&text)[256]) {
    std::size_t length = std::strlen(text);
    if (length > 0 && length < N) {
        std::memcpy(field, text, length + 1);
    }
}

} // namespace

std::int32_t QueryInstalledProduct(const char* product, const char* part2, const char* part3,
                                   ProductPaths* paths) {
    if (product == nullptr || part2 == nullptr || part3 == nullptr || paths == nullptr) {
        return 0;
    }
    const std::lock_guard<std::recursive_mutex> turn(CallTurn());
    char path[256] = "";
    char application[256] = "";
    char text[256] = "";
    std::uint32_t size = sizeof path;
    QueryInstallVar("KPXINIFILENAME", path, &size);
    if (!ArrivedWhole(path, sizeof path)) {
        path[0] = '\0'; // too long to be the real name: as if absent
    }
    const std::size_t lengths[] = {std::strlen(product), std::strlen(part2), std::strlen(part3)};
    if (8 + lengths[0] + 1 + lengths[1] + 1 + lengths[2] >= sizeof application) {
        return 0; // a name that does not fit names no product of the catalogue
    }
    char* at = application;
    for (const char* piece : {"KPXINST_", product, "_", part2, "_", part3}) {
        std::size_t length = std::strlen(piece);
        std::memcpy(at, piece, length);
        at += length;
    }
    *at = '\0';
    ProfileHandle profile = ProfileOpen(path);
    ReadCatalogueText(profile, application, "ApplicationName", text);
    if (std::strcmp(text, product) != 0) {
        ProfileClose(profile);
        return 0;
    }
    ReadCatalogueText(profile, application, "FilePath", text);
    FillField(paths->FilePath, text);
    ReadCatalogueText(profile, application, "WorkPath", text);
    FillField(paths->WorkPath, text);
    ProfileClose(profile);
    return 1;
}

// The choice of platforms: which toolkit platforms a window may appear on, from the
// environment's names and the answers of the displays they need, asked side by side.
#include "displayprobe_internal.h"

#include "environment.h"

#include <cstddef>
#include <string>
#include <vector>

namespace {

enum class Kind { Other, X11, Wayland };

// The display a toolkit platform entry ("name" or "name:options") needs.
Kind KindOf(const std::string& entry) {
    const std::string name = entry.substr(0, entry.find(':'));
    if (name == "xcb") {
        return Kind::X11;
    }
    return name.rfind("wayland", 0) == 0 ? Kind::Wayland : Kind::Other;
}

// The non-empty entries of a ";"-separated platform list.
std::vector<std::string> Entries(const std::string& all) {
    std::vector<std::string> entries;
    for (std::size_t start = 0; start <= all.size();) {
        std::size_t end = all.find(';', start);
        if (end == std::string::npos) {
            end = all.size();
        }
        if (end > start) {
            entries.push_back(all.substr(start, end - start));
        }
        start = end + 1;
    }
    return entries;
}

} // namespace

std::string ChooseDisplayPlatforms(const DisplayNames& names, std::chrono::milliseconds limit) {
    using namespace displayprobe;
    const auto deadline = Clock::now() + limit;
    std::vector<std::string> entries;
    if (Given(names.qtPlatform)) {
        entries = Entries(names.qtPlatform);
    } else {
        if (Given(names.x11)) {
            entries.push_back("xcb");
        }
        if (Given(names.wayland) || Given(names.waylandSocket)) {
            entries.push_back("wayland");
        }
    }
    bool wantX11 = false;
    bool wantWayland = false;
    for (const std::string& entry : entries) {
        wantX11 = wantX11 || KindOf(entry) == Kind::X11;
        wantWayland = wantWayland || KindOf(entry) == Kind::Wayland;
    }
    // An authority file the client library would hang on reading rules X11 out unasked.
    wantX11 = wantX11 && AuthorityFileSafe(names.xauthority, names.home);
    std::vector<Probe> probes;
    if (wantX11) {
        probes.push_back(X11Probe(names.x11));
    }
    if (wantWayland) {
        // A handed-over connection is the one the client library uses; else the named socket,
        // by default the library's own default name.
        probes.push_back(Given(names.waylandSocket)
                             ? WaylandSocketProbe(names.waylandSocket)
                             : WaylandProbe(Given(names.wayland) ? names.wayland : "wayland-0",
                                            names.runtimeDir));
    }
    Run(probes, deadline);
    const bool x11 = wantX11 && probes.front().answered;
    const bool wayland = wantWayland && probes.back().answered;
    std::string list;
    for (const std::string& entry : entries) {
        const Kind kind = KindOf(entry);
        if (kind == Kind::Other || (kind == Kind::X11 && x11) ||
            (kind == Kind::Wayland && wayland)) {
            list += (list.empty() ? "" : ";") + entry;
        }
    }
    return list;
}

const std::string& DisplayPlatforms() {
    static const std::string platforms = ChooseDisplayPlatforms(
        {EnvironmentLookup("QT_QPA_PLATFORM"), EnvironmentLookup("DISPLAY"),
         EnvironmentLookup("WAYLAND_DISPLAY"), EnvironmentLookup("XDG_RUNTIME_DIR"),
         EnvironmentLookup("WAYLAND_SOCKET"), EnvironmentLookup("XAUTHORITY"),
         EnvironmentLookup("HOME")},
        kDisplayProbeLimit);
    return platforms;
}

bool ScreenDisplayAnswers() {
    for (const std::string& entry : Entries(DisplayPlatforms())) {
        if (KindOf(entry) != Kind::Other) {
            return true;
        }
    }
    return false;
}

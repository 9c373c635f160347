// The backend table: the null backend's answers, the check a table passes before the
// loader calls it, and the Qt module's table.
#include "gui.h"
#include "guibackend.h"
#include "testenv.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>

namespace {

// Captureless, so the lambda converts to the GuiWindowProc type and runDialog and setWindowProc
// get a non-null procedure. The value 7 is arbitrary: none of the expectations below depend on it.
GuiWindowProc AnyProcedure() {
    return [](GuiHandle, std::uint32_t, std::uintptr_t, std::uintptr_t) -> std::uintptr_t {
        return 7;
    };
}

} // namespace

// Each entry of the null table gives what its GuiXxx function documents for "no window".
TEST(GuiBackendTable, NullBackendAnswersNoWindowForEveryEntry) {
    // Every row's thunk calls through this one reference, so the test checks the very table that
    // NullGuiBackend hands out.
    const GuiBackend& null = NullGuiBackend();
    // These zeroed locals exist only so that each pointer argument is non-null. The test never
    // looks at what the null entries leave in them; it compares return values alone.
    GuiDialogTemplate dialog{};
    GuiWindowPos pos{};
    GuiPoint points[4] = {};
    GuiRect rect{};
    const unsigned char bytes[] = {'B', 'M'};
    // One row per entry. The name labels a failing EXPECT, and the thunk widens the entry's result
    // to uint64 so that counts, handles and the pointer from setWindowProc compare in one column.
    struct Row {
        const char* entry;
        std::function<std::uint64_t()> call;
        std::uint64_t expected;
    };
    // waitForChild appears twice: once with an arbitrary id and once with this test's own process
    // id. Both answer 0.
    const Row rows[] = {
        {"messageBox", [&] { return null.messageBox(0, "text", "caption", kBoxOk); },
         kBoxNoWindow},
        {"windowsAvailable", [&] { return null.windowsAvailable(); }, 0},
        {"runDialog", [&] { return null.runDialog(0, AnyProcedure(), &dialog, nullptr); },
         kGuiDialogError},
        {"dismissDialog", [&] { return null.dismissDialog(0x40000001, 1); }, 0},
        {"defDialogProc", [&] { return null.defDialogProc(0x40000001, kGuiMsgCommand, 1, 0); },
         0},
        {"sendMessage", [&] { return null.sendMessage(0x40000001, kGuiMsgQueryCheck, 0, 0); },
         0},
        {"windowFromId", [&] { return null.windowFromId(0x40000001, 5); }, kGuiNone},
        {"queryWindowId", [&] { return null.queryWindowId(0x40000001); }, 0},
        {"setWindowProc",
         [&] { return reinterpret_cast<std::uintptr_t>(null.setWindowProc(1, AnyProcedure())); },
         0},
        {"setWindowText", [&] { return null.setWindowText(0x40000001, "text"); }, 0},
        {"querySystemValue", [&] { return null.querySystemValue(kGuiScreenWidth); }, 0},
        {"queryWindowPos", [&] { return null.queryWindowPos(0x40000001, &pos); }, 0},
        {"setWindowPos", [&] { return null.setWindowPos(0x40000001, 1, 2, 3, 4, kGuiMove); }, 0},
        {"mapDialogPoints", [&] { return null.mapDialogPoints(0x40000001, points, 2); }, 0},
        {"beginPaint", [&] { return null.beginPaint(0x40000001, &rect); }, 0},
        {"endPaint", [&] { return null.endPaint(1); }, 0},
        {"invalidateRect", [&] { return null.invalidateRect(0x40000001, nullptr); }, 0},
        {"openMemoryContext", [&] { return null.openMemoryContext(); }, 0},
        {"closeMemoryContext", [&] { return null.closeMemoryContext(1); }, 0},
        {"createSurface", [&] { return null.createSurface(1); }, 0},
        {"destroySurface", [&] { return null.destroySurface(1); }, 0},
        {"loadBitmap", [&] { return null.loadBitmap(bytes, sizeof bytes); }, 0},
        {"createBitmap", [&] { return null.createBitmap(4, 4, 0xFFFFFF); }, 0},
        {"selectBitmap", [&] { return null.selectBitmap(1, 1); }, kGuiBitmapError},
        {"deleteBitmap", [&] { return null.deleteBitmap(1); }, 0},
        {"queryPixel", [&] { return null.queryPixel(1, 0, 0); }, kGuiNoPixel},
        {"stretchCopy", [&] { return null.stretchCopy(1, 2, points, kGuiRopCopy, 0); }, 0},
        {"setTextLanguage", [&] { return null.setTextLanguage(0x40000001, "ja"); }, 0},
        {"waitForChild", [&] { return null.waitForChild(1); }, 0},
        {"waitForChild", [&] { return null.waitForChild(static_cast<std::uint32_t>(getpid())); },
         0},
    };
    // Each row is checked on its own, so one wrong entry reports its name without hiding the
    // others.
    for (const Row& row : rows) {
        EXPECT_EQ(row.call(), row.expected) << row.entry;
    }
    // end returns nothing, so it cannot sit in the table above; calling it checks only that it
    // returns.
    null.end(); // answers nothing, and must not fail
    // The unmodified null table passes the completeness check. TableLackingAnyEntryIsRefused
    // relies on this: its copies differ from this table by exactly one defect.
    EXPECT_TRUE(GuiBackendComplete(null));
}

// A window's text from the null backend is empty, written only where there is room.
TEST(GuiBackendTable, NullBackendWindowTextIsEmpty) {
    // Each size is paired with what the 4-byte buffer holds after the call.
    struct Row {
        std::int32_t size;
        const char* expected; // the buffer afterwards
    };
    // Sizes 16 and 1 leave room for the terminator, so the buffer becomes ""; sizes 0 and -1 give
    // no room, so "xxx" is left unchanged. Every row returns 0.
    const Row rows[] = {{16, ""}, {1, ""}, {0, "xxx"}, {-1, "xxx"}};
    for (const Row& row : rows) {
        // The buffer is refilled for each row, so a write by an earlier size cannot make a later
        // row pass.
        char buffer[4] = "xxx";
        EXPECT_EQ(NullGuiBackend().queryWindowText(0x40000001, row.size, buffer), 0)
            << "size " << row.size;
        EXPECT_STREQ(buffer, row.expected) << "size " << row.size;
    }
    // A null buffer with a positive size still answers 0.
    EXPECT_EQ(NullGuiBackend().queryWindowText(0x40000001, 16, nullptr), 0);
}

// A table lacking any one entry, or of another version, is refused as a whole.
TEST(GuiBackendTable, TableLackingAnyEntryIsRefused) {
    using Clear = void (*)(GuiBackend&);
    // Rows 0 and 1 put a wrong version in the table: one above the expected version, and 0. Each
    // later row nulls one entry.
    const Clear rows[] = {
        [](GuiBackend& t) { t.version = kGuiBackendVersion + 1; },
        [](GuiBackend& t) { t.version = 0; },
        [](GuiBackend& t) { t.setShownHook = nullptr; },
        [](GuiBackend& t) { t.setPlatforms = nullptr; },
        [](GuiBackend& t) { t.messageBox = nullptr; },
        [](GuiBackend& t) { t.end = nullptr; },
        [](GuiBackend& t) { t.windowsAvailable = nullptr; },
        [](GuiBackend& t) { t.runDialog = nullptr; },
        [](GuiBackend& t) { t.dismissDialog = nullptr; },
        [](GuiBackend& t) { t.defDialogProc = nullptr; },
        [](GuiBackend& t) { t.sendMessage = nullptr; },
        [](GuiBackend& t) { t.windowFromId = nullptr; },
        [](GuiBackend& t) { t.queryWindowId = nullptr; },
        [](GuiBackend& t) { t.setWindowProc = nullptr; },
        [](GuiBackend& t) { t.setWindowText = nullptr; },
        [](GuiBackend& t) { t.queryWindowText = nullptr; },
        [](GuiBackend& t) { t.querySystemValue = nullptr; },
        [](GuiBackend& t) { t.queryWindowPos = nullptr; },
        [](GuiBackend& t) { t.setWindowPos = nullptr; },
        [](GuiBackend& t) { t.mapDialogPoints = nullptr; },
        [](GuiBackend& t) { t.beginPaint = nullptr; },
        [](GuiBackend& t) { t.endPaint = nullptr; },
        [](GuiBackend& t) { t.invalidateRect = nullptr; },
        [](GuiBackend& t) { t.openMemoryContext = nullptr; },
        [](GuiBackend& t) { t.closeMemoryContext = nullptr; },
        [](GuiBackend& t) { t.createSurface = nullptr; },
        [](GuiBackend& t) { t.destroySurface = nullptr; },
        [](GuiBackend& t) { t.loadBitmap = nullptr; },
        [](GuiBackend& t) { t.createBitmap = nullptr; },
        [](GuiBackend& t) { t.selectBitmap = nullptr; },
        [](GuiBackend& t) { t.deleteBitmap = nullptr; },
        [](GuiBackend& t) { t.queryPixel = nullptr; },
        [](GuiBackend& t) { t.stretchCopy = nullptr; },
        [](GuiBackend& t) { t.setTextLanguage = nullptr; },
        [](GuiBackend& t) { t.waitForChild = nullptr; },
    };
    // Every entry has its row: the two version rows and one for each entry.
    static_assert(std::size(rows) == kGuiBackendEntries + 2);
    // A fresh copy of the null table per row means each copy carries exactly one defect. The
    // refusal therefore comes from that row alone.
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        GuiBackend table = NullGuiBackend();
        rows[i](table);
        EXPECT_FALSE(GuiBackendComplete(table)) << "row " << i;
    }
}

// The Qt module gives a complete table for its version and none for another. Opening the
// module brings up nothing: the toolkit starts only with the first window.
TEST(GuiBackendTable, QtModuleGivesCompleteTableOfItsVersionOnly) {
    // RTLD_NOW resolves all the module's symbols at load, so an unresolved one fails here, not at
    // a later call. RTLD_LOCAL keeps its symbols out of later lookups by other modules.
    void* module = dlopen(ProgramPath(kGuiBackendFile).c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr) << dlerror();
    // The entry point is found by name and cast to the GuiBackendEntry type; a null result means
    // the module lacks it.
    auto entry = reinterpret_cast<GuiBackendEntry>(dlsym(module, kGuiBackendEntryName));
    ASSERT_NE(entry, nullptr);
    // Asked for exactly the version the caller was built with, the module must return a table.
    const GuiBackend* table = entry(kGuiBackendVersion);
    ASSERT_NE(table, nullptr);
    EXPECT_TRUE(GuiBackendComplete(*table));
    // Asking for a version one above or one below returns null rather than a table.
    EXPECT_EQ(entry(kGuiBackendVersion + 1), nullptr);
    EXPECT_EQ(entry(kGuiBackendVersion - 1), nullptr);
}

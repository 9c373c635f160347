// The per-language fonts: a language whose Han characters have forms of their own gets a
// font family with those forms.
#include "fonts.h"

#include "windows.h"

#include <QFont>
#include <QFontDatabase>
#include <QString>

namespace {

// Font families with one language's forms of the Han characters each (one font family of
// the set-up under four names).
struct GlyphFamily {
    const char* language;
    const char* family;
};
constexpr GlyphFamily kGlyphFamilies[] = {
    {"ja", "Noto Sans CJK JP"},
    {"ko", "Noto Sans CJK KR"},
    {"zh-CN", "Noto Sans CJK SC"},
    {"zh-TW", "Noto Sans CJK TC"},
};

} // namespace

int QtSetTextLanguage(GuiHandle window, const char* language) {
    WindowEntry* entry = WindowOf(window);
    if (entry == nullptr || entry->widget == nullptr) {
        return 0;
    }
    QString family;
    for (const GlyphFamily& row : kGlyphFamilies) {
        if (qstricmp(row.language, language) == 0) {
            family = QString::fromLatin1(row.family);
        }
    }
    QFont font; // nothing of its own: the widget takes its parent's, or the default, font
    if (!family.isEmpty() && QFontDatabase::hasFamily(family)) {
        font.setFamilies({family}); // the family alone; the size stays the inherited one
    }
    entry->widget->setFont(font);
    return 1;
}

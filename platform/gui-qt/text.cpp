// Labels in the toolkit's spelling, by the one mnemonic rule of the window system.
#include "text.h"

#include "../guitext.h"

QString Label(const std::string& text) {
    std::string spelled;
    ForEachShownByte(text, [&spelled](char byte, bool mnemonic) {
        if (mnemonic) {
            spelled += '&';
            spelled += byte; // a marked "&" is then "&&": shown as it is, no mnemonic
        } else if (byte == '&') {
            spelled += "&&";
        } else {
            spelled += byte;
        }
    });
    return QString::fromUtf8(spelled.data(), static_cast<qsizetype>(spelled.size()));
}

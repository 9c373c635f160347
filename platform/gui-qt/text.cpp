// The text helpers of the dialogs and their windows.
#include "text.h"

#include <cstring>

std::int32_t CopyText(const std::string& text, std::int32_t size, char* buffer) {
    if (buffer == nullptr || size <= 0) {
        return 0;
    }
    std::size_t length = text.size();
    std::size_t room = static_cast<std::size_t>(size) - 1;
    if (length > room) {
        length = room;
        while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80) {
            --length;
        }
    }
    std::memcpy(buffer, text.data(), length);
    buffer[length] = '\0';
    return static_cast<std::int32_t>(length);
}


QString Label(const std::string& text) {
    QString in = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    QString out;
    for (qsizetype i = 0; i < in.size(); ++i) {
        QChar c = in[i];
        if (c == u'~' && i + 1 < in.size()) {
            ++i;
            if (in[i] == u'~') {
                out += u'~';
            } else {
                out += u'&';
                out += in[i];
            }
        } else if (c == u'&') {
            out += QStringLiteral("&&");
        } else {
            out += c;
        }
    }
    return out;
}

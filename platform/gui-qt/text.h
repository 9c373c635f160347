// Labels in the toolkit's spelling: "&" marks the mnemonic there, and a literal "&" is
// doubled.
#pragma once

#include <QString>

#include <string>

// A label by the window system's mnemonic rule (guitext.h), in Qt's spelling.
QString Label(const std::string& text);

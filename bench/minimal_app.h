// How the minimal Qt programs end, as any Qt 6.4 program must to end reliably: on Wayland the
// application is left to the end of the process, since its teardown can wait forever for the
// toolkit's own event thread (the display connection's destructor joins a thread still blocked
// in a read it began itself). Elsewhere it is torn down as usual. The programs measured end the
// same way, so both sides of a comparison pay the same at their end.
#pragma once

#include <QApplication>
#include <QGuiApplication>
#include <QLatin1String>

inline void EndApplication(QApplication* application) {
    if (QGuiApplication::platformName() != QLatin1String("wayland")) {
        delete application;
    }
}

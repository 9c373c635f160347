// What assistive technology sees of the controls the toolkit would misname.
#pragma once

#include <QAccessibleInterface>
#include <QObject>
#include <QString>

// The factory of our controls' interfaces, installed before the toolkit's own: null leaves
// every other object to the toolkit.
QAccessibleInterface* ControlAccessible(const QString& className, QObject* object);

// The yardstick for the language dialog: the least a Qt Widgets program does to show a dialog
// of the same controls (two push buttons, a group box, a picture stretched into a frame's
// place, ten radio buttons in one group), placed by the same dialog units and centred.
// Linked to Qt directly, so it pays no module loading of its own.
//
//   bench_minimal_dialog CAPTION BMP_FILE
#include "minimal_app.h"

#include <QApplication>
#include <QButtonGroup>
#include <QDialog>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QString>

#include <cmath>

int main(int argc, char** argv) {
    if (argc != 3) {
        return 2;
    }
    auto* application = new QApplication(argc, argv);
    {
        QDialog dialog;
        dialog.setWindowTitle(QString::fromUtf8(argv[1]));
        const QFontMetrics metrics(dialog.font());
        const double ux = metrics.averageCharWidth() / 4.0;
        const double uy = metrics.height() / 8.0;
        const int height = static_cast<int>(std::lround(172 * uy));
        // x, y (from the bottom), width and height in dialog units, to a widget's geometry.
        auto place = [&](QWidget* widget, int x, int y, int cx, int cy) {
            const int h = static_cast<int>(std::lround(cy * uy));
            widget->setGeometry(static_cast<int>(std::lround(x * ux)),
                                height - static_cast<int>(std::lround(y * uy)) - h,
                                static_cast<int>(std::lround(cx * ux)), h);
        };
        dialog.setFixedSize(static_cast<int>(std::lround(364 * ux)), height);
        auto* next = new QPushButton(QStringLiteral("Next >"), &dialog);
        place(next, 109, 2, 54, 14);
        next->setDefault(true);
        QObject::connect(next, &QPushButton::clicked, &dialog, &QDialog::accept);
        auto* cancel = new QPushButton(QStringLiteral("Cancel"), &dialog);
        place(cancel, 190, 2, 54, 14);
        QObject::connect(cancel, &QPushButton::clicked, &dialog, &QDialog::reject);
        place(new QGroupBox(QStringLiteral("Language Selection"), &dialog), 71, 18, 293, 154);
        auto* picture = new QLabel(&dialog);
        place(picture, 0, 38, 69, 104);
        picture->setPixmap(QPixmap(QString::fromUtf8(argv[2])).scaled(picture->size()));
        const char* names[] = {
            "&English", "&French",    "&German", "&Japanese",          "&Spanish",
            "Italian",  "Portuguese", "Korean",  "Simplified Chinese", "Traditional Chinese"};
        const int ys[] = {146, 116, 86, 57, 28, 147, 117, 87, 57, 28};
        auto* group = new QButtonGroup(&dialog);
        for (int i = 0; i < 10; ++i) {
            auto* radio = new QRadioButton(QString::fromUtf8(names[i]), &dialog);
            place(radio, i < 5 ? 74 : 192, ys[i], i < 5 ? 64 : 117, 10);
            group->addButton(radio);
        }
        group->buttons().first()->setChecked(true);
        const QRect screen = dialog.screen()->geometry();
        dialog.move((screen.width() - dialog.width()) / 2, (screen.height() - dialog.height()) / 2);
        dialog.exec();
    }
    EndApplication(application);
    return 0;
}

// The yardstick for a notice box: the least a Qt Widgets program does to show the box the
// exits show (same caption, plain text, critical icon, one OK button, application modal).
// Linked to Qt directly, so it pays no module loading of its own.
//
//   bench_minimal_box CAPTION TEXT
#include "minimal_app.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QString>

int main(int argc, char** argv) {
    if (argc != 3) {
        return 2;
    }
    const QString caption = QString::fromUtf8(argv[1]);
    const QString text = QString::fromUtf8(argv[2]);
    auto* application = new QApplication(argc, argv);
    {
        QMessageBox box;
        box.setWindowTitle(caption);
        box.setTextFormat(Qt::PlainText);
        box.setText(text);
        box.setIcon(QMessageBox::Critical);
        QPushButton* ok = box.addButton(QMessageBox::Ok);
        box.setDefaultButton(ok);
        box.setEscapeButton(ok);
        box.setWindowModality(Qt::ApplicationModal);
        box.exec();
    }
    EndApplication(application);
    return 0;
}

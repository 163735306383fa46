// The anchor of the start-up bench: a bare Qt window with one Chinese label, the least that a
// window of this program can cost.
#include <QApplication>
#include <QLabel>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QLabel label(QString::fromUtf8("申報年月"));
    label.show();
    return app.exec();
}

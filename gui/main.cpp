#include "gui/tfindex.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    // The replacement mode (first argument "update") comes with the self-update; until then
    // every command line opens the window.
    TFindex window;
    window.show();
    return app.exec();
}

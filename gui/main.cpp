#include "gui/qttranslations.h"
#include "gui/tfindex.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    // Every text of the program is Traditional Chinese whatever the system's language, so the
    // standard buttons and the file dialog are too; without the translation files they stay
    // in English.
    taly::gui::installQtTranslations();
    // The replacement mode (first argument "update") comes with the self-update; until then
    // every command line opens the window.
    TFindex window;
    window.show();
    return app.exec();
}

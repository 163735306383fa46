#include "gui/qttranslations.h"
#include "gui/tfindex.h"
#include "platform/executable.h"
#include "update/replace.h"

#include <QApplication>
#include <QCoreApplication>
#include <cstdio>
#include <cstring>

int main(int argc, char* argv[]) {
    // The replacement mode: no window, and no display needed.
    if (argc >= 2 && std::strcmp(argv[1], "update") == 0) {
        QCoreApplication app(argc, argv);
        const QStringList args = QCoreApplication::arguments();
        // The new copy installs its own running image, read once, whatever has since become of
        // the file it was started from; it checks that image against the key it carries.
        taly::ReplacementOptions options;
        options.publicKey = QByteArrayLiteral(TALY_UPDATE_PUBLIC_KEY);
        const taly::ReplacementResult r =
            taly::runReplacementMode(args.value(2), taly::platform::runningImage(), options);
        if (!r.message.isEmpty()) std::fprintf(stderr, "%s\n", r.message.toLocal8Bit().constData());
        return r.status;
    }
    QApplication app(argc, argv);
    // Every text of the program is Traditional Chinese whatever the system's language, so the
    // standard buttons and the file dialog are too; without the translation files they stay
    // in English.
    taly::gui::installQtTranslations();
    TFindex window;
    window.show();
    return app.exec();
}

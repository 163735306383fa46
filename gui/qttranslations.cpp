/*
 * Swaps the application's Qt translator, keeping the installed one in a static pointer. The old
 * one goes first, so a failed load leaves none installed.
 */
#include "gui/qttranslations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>
#include <memory>

namespace taly::gui {

bool installQtTranslations(const QString& folder) {
    static QTranslator* installed = nullptr;
    if (installed) {
        QCoreApplication::removeTranslator(installed);
        delete installed;
        installed = nullptr;
    }
    const QString from = folder.isEmpty() ? QLibraryInfo::path(QLibraryInfo::TranslationsPath) : folder;
    auto translator = std::make_unique<QTranslator>();
    if (!translator->load(QStringLiteral("qtbase_zh_TW"), from)) return false;
    if (!QCoreApplication::installTranslator(translator.get())) return false;
    // Qt does not own an installed translator; ownership moves here only after success.
    installed = translator.release();
    return true;
}

} // namespace taly::gui

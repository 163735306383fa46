#include "gui/clickablelabel.h"
#include "gui/tfindex.h"
#include "gui/widgethost.h"
#include "ui_tfindex.h"

#include <QCoreApplication>

using namespace taly;

void TFindex::connectUpdateCommand() {
    connect(m_ui->Cupdate, &gui::ClickableLabel::clicked, this,
            [this] { guarded([this] { CupdateClick(); }); });
}

void TFindex::setProgramStarter(StartDetached start) {
    m_startProgram = std::move(start);
}

// Once the new copy runs, this window ends after the handler so that the copy can replace the
// program; the copy waits for it.
void TFindex::CupdateClick() {
    if (!taly::CupdateClick(m_session.programFolder, m_session.updatePublicKey, m_session.updateServerDefault,
                            *m_host, m_startProgram))
        return;
    m_host->requestQuit();
    QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit, Qt::QueuedConnection);
}

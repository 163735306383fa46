/*
 * Saves the two condition check boxes to the CheckItem section of the session's settings file as
 * soon as either changes state, each under its own key.
 */
#include "app/gui/tfindex.h"

#include "app/settings.h"
#include "ui_tfindex.h"

#include <QCheckBox>

using namespace taly;

void TFindex::connectConditionCommands() {
    // toggled, not clicked: the handlers also run when the state is set from code.
    connect(m_ui->CunuseDT05, &QCheckBox::toggled, this, [this] { fired([this] { CunuseDT05Click(); }); });
    connect(m_ui->CnoC1, &QCheckBox::toggled, this, [this] { fired([this] { CnoC1Click(); }); });
}

void TFindex::CunuseDT05Click() {
    // Stored as 1 or 0; the call loads the settings file and writes all of it back on each toggle.
    IniFile(m_session.settingsFile()).writeBool("CheckItem", "unuseDT05", m_ui->CunuseDT05->isChecked());
}

void TFindex::CnoC1Click() {
    IniFile(m_session.settingsFile()).writeBool("CheckItem", "noC1", m_ui->CnoC1->isChecked());
}

bool TFindex::eventFilter(QObject* watched, QEvent* event) { return QWidget::eventFilter(watched, event); }

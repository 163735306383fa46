#include "gui/tfindex.h"

#include "core/defaults.h"
#include "core/ownversion.h"
#include "gui/messageboxes.h"
#include "gui/monthlistitem.h"
#include "gui/placement.h"
#include "gui/widgethost.h"
#include "locate/startup.h"
#include "ui_tfindex.h"
#include "update/versioncheck.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFont>
#include <QHeaderView>
#include <QIcon>
#include <QImageReader>
#include <QPixmap>
#include <QScreen>
#include <QScrollBar>

#include <memory>

static void initGuiResources() {
    Q_INIT_RESOURCE(gui);
}

using namespace taly;
using text::big5;
using text::fromBig5;

namespace {

// The designed filter of the open dialog, name|patterns pairs with ";" between patterns.
constexpr char kDesignedOpenFilter[] =
    "總表檔案|totfa.10;*.zip;*.XML|其他支援檔案|*.7z;*.xz;*.gz;*.gzip;*.tgz;*.bz2;*.bzip2;*.tbz2;*.tbz;*.tar;"
    "*.wim;"
    "*.swm;*.lzma;*.rar;*.cab;*.arj;*.taz;*.cpio;*.rpm;*.deb;*.lzh;*.lha;*.chm;*.chw;*.hxs;*.msi;*.doc;*.xls;"
    "*.ppt;"
    "*.xar;*.hfs;*.exe;*.ntfs;*.fat;*.vhd;*.mbr;*.squashfs;*.cramfs;*.scap;*.dmg;*.iso";

QString toFileDialogFilter(const QString& designed) {
    const QStringList parts = designed.split(QLatin1Char('|'));
    QStringList entries;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2)
        entries.append(parts[i] + QStringLiteral(" (") +
                       parts[i + 1].split(QLatin1Char(';')).join(QLatin1Char(' ')) + QLatin1Char(')'));
    return entries.join(QStringLiteral(";;"));
}

// The window's fonts are the Windows fonts it was designed with; Debian has these in their place.
// The designed fonts have Latin letters of their own in which l, 1 and I differ; in the AR PL
// fonts they look alike ("Cance1"), so a serif Latin font comes first and the AR PL fonts give
// the Chinese characters.
void installFontSubstitutes() {
    QFont::insertSubstitutions(
        QStringLiteral("新細明體"),
        {QStringLiteral("DejaVu Serif"), QStringLiteral("AR PL UMing TW"), QStringLiteral("AR PL UMing")});
    QFont::insertSubstitutions(
        QStringLiteral("標楷體"),
        {QStringLiteral("DejaVu Serif"), QStringLiteral("AR PL UKai TW"), QStringLiteral("AR PL UKai")});
    QFont::insertSubstitutions(QStringLiteral("MS Sans Serif"),
                               {QStringLiteral("DejaVu Sans"), QStringLiteral("Liberation Sans")});
}

// The standard dialogs (input box, message boxes, file dialog) are windows of their own and take
// the application's font, not the window's: left to the system, their Chinese would come from
// whichever Chinese font it prefers (a simplified-Chinese Kai under most locales). They speak in
// the designed Ming font instead, at the system's size, as on a Traditional Chinese system.
void useDesignedFontForDialogs() {
    QFont f = QApplication::font();
    f.setFamily(QStringLiteral("新細明體"));
    f.setStyleHint(QFont::Serif);
    QApplication::setFont(f);
}

// The window's own fonts, set once per widget: each font a widget gets lays its text out anew.
// The layout gives font sizes as character heights in pixels (property fontPixelSize), which
// the .ui font element cannot hold.
// Qt keeps one merged font per Latin font, size and weight, whatever Chinese font follows it, so
// the two designed families, which share their Latin font, are told apart by their style hint:
// without it the one used first would lend its Chinese characters to the other.
void applyDesignedFonts(QWidget* window) {
    QList<QWidget*> widgets{window};
    widgets += window->findChildren<QWidget*>();
    for (QWidget* w : widgets) {
        const QVariant px = w->property("fontPixelSize");
        const bool own = w->testAttribute(Qt::WA_SetFont);
        if (!own && !px.isValid()) continue;
        QFont f = w->font();
        bool changed = false;
        if (own && f.family() == QStringLiteral("新細明體")) {
            f.setStyleHint(QFont::Serif);
            changed = true;
        } else if (own && f.family() == QStringLiteral("標楷體")) {
            f.setStyleHint(QFont::Cursive);
            changed = true;
        }
        if (px.isValid()) {
            f.setPixelSize(px.toInt());
            changed = true;
        }
        if (changed) w->setFont(f);
    }
}

constexpr int kColumnWidths[] = {280, 240, 80, 100};

// The program's icon, read as the PNG it is: left to find the format itself, the image reader
// would first load every image format plugin to ask each whether it can read the file.
QIcon programIcon() {
    QImageReader reader(QStringLiteral(":/taly/icon.png"), "png");
    reader.setAutoDetectImageFormat(false);
    return QIcon(QPixmap::fromImage(reader.read()));
}

} // namespace

const QString TFindex::kOpenDialogFilter = toFileDialogFilter(QString::fromUtf8(kDesignedOpenFilter));

TFindex::TFindex(const QString& programFolder, QWidget* parent, const platform::Volumes* volumes)
    : QWidget(parent), m_ui(std::make_unique<Ui::Findex>()), m_givenFolder(programFolder),
      m_volumes(volumes) {
    // The key that downloaded programs must be signed with, built in (TALY_UPDATE_PUBLIC_KEY).
    m_session.updatePublicKey = QByteArrayLiteral(TALY_UPDATE_PUBLIC_KEY);
    // The update server when the settings file names none (TALY_UPDATE_SERVER).
    m_session.updateServerDefault = QByteArrayLiteral(TALY_UPDATE_SERVER);
    initGuiResources();
    installFontSubstitutes();
    useDesignedFontForDialogs();
    m_ui->setupUi(this);
    setWindowIcon(programIcon());
    applyDesignedFonts(this);

    QTableView* list = m_ui->Clist;
    list->setModel(&m_session.table);
    for (int c = 0; c < 4; ++c)
        list->setColumnWidth(c, kColumnWidths[c]);
    list->horizontalHeader()->setStretchLastSection(false);
    list->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    list->verticalHeader()->setDefaultSectionSize(list->fontMetrics().height() + 4);
    QPalette pal = list->palette(); // the selection stays visible when the table has no focus
    pal.setColor(QPalette::Inactive, QPalette::Highlight, pal.color(QPalette::Active, QPalette::Highlight));
    pal.setColor(QPalette::Inactive, QPalette::HighlightedText,
                 pal.color(QPalette::Active, QPalette::HighlightedText));
    list->setPalette(pal);
    fillDesignTimeRows(m_session.table);

    gui::WidgetHost::Widgets w;
    w.window = this;
    w.labels[int(Host::Label::ClaimMonth)] = m_ui->CTALYYM;
    w.labels[int(Host::Label::ClaimedCases)] = m_ui->Ctotfa37;
    w.labels[int(Host::Label::Excluded)] = m_ui->CnoInclude;
    w.bar = m_ui->Cbar;
    w.status = m_ui->Cshow;
    w.commands = {m_ui->Copen,      m_ui->Cadd,    m_ui->Cedit,      m_ui->FeditMark,
                  m_ui->Cdel,       m_ui->Csearch, m_ui->Creset,     m_ui->COPDList,
                  m_ui->CunuseDT05, m_ui->CnoC1,   m_ui->CmonthList, m_ui->Cupdate};
    // CDiskList is no command: its ticks may change during a search, for the drives that follow.
    w.table = list;
    m_host = std::make_unique<gui::WidgetHost>(w);

    connectConditionCommands();
    connectClaimCommands();
    connectSearchCommands();
    connectUpdateCommand();

    if (const QScreen* s = screen()) move(gui::centredPlacement(size(), s->availableGeometry()));

    guarded([this] { FormCreate(); });
}

TFindex::~TFindex() {
    FormDestroy();
    m_session.table.setCaptionEditor({});
    m_ui->Clist->setModel(nullptr); // the table model goes before the view does
}

void TFindex::FormCreate() {
    QString folder = m_givenFolder.isEmpty() ? QCoreApplication::applicationDirPath() : m_givenFolder;
    if (!folder.endsWith(QLatin1Char('/'))) folder += QLatin1Char('/');
    prepareProgramFolder(m_session, m_tempSlot, m_runLock, folder);

    setWindowTitle(fromBig5(big5("TALYgauge  版本:") + OwnVersionText()));

    const StartupSettings stored = readStartupSettings(m_session);
    m_ui->COPDList->clear();
    for (const QByteArray& name : stored.departments)
        m_ui->COPDList->addItem(fromBig5(name), name);
    for (const QByteArray& label : stored.months)
        m_ui->CmonthList->addItem(new gui::MonthListItem(label));
    selectDepartmentInBox();
    // The boxes show the options; start-up has stored them already.
    showOption(m_ui->CunuseDT05, stored.unuseDT05);
    showOption(m_ui->CnoC1, stored.noC1);
    if (!stored.writeError.isEmpty()) showError(fromBig5(stored.writeError));

    m_ui->CmonthList->scrollToBottom();
    keepMonthListAtEnd();
    m_ui->CmonthList->clearSelection();
    m_ui->CmonthList->setCurrentItem(nullptr);

    showUpdateLink(RunVersionCheck(m_session.programFolder, QCoreApplication::applicationFilePath(), *m_host,
                                   m_session.updateServerDefault));

    fillDiskList();
}

// Cupdate as the version check found it; a newer version leaves the designed "下載更新版本".
void TFindex::showUpdateLink(UpdateLinkState state) {
    if (state == UpdateLinkState::NewerAvailable) return;
    m_ui->Cupdate->setText(fromBig5(big5(state == UpdateLinkState::UpToDate ? "最新版本" : "無網執行")));
    m_host->setCommandEnabled(m_ui->Cupdate, false);
}

void TFindex::setUpdatePublicKey(const QByteArray& key) {
    m_session.updatePublicKey = key;
}

void TFindex::FormDestroy() {
    m_session.excluded.clear();
    m_session.index.clear();
}

// Selects the entry equal to the current department (ASCII case ignored), or none, which
// leaves the box's text empty. Runs no handler of the box.
void TFindex::selectDepartmentInBox() {
    QComboBox* box = m_ui->COPDList;
    int found = -1;
    for (int i = 0; i < box->count() && found < 0; ++i)
        if (text::equalsIgnoreCase(box->itemData(i).toByteArray(), m_session.department)) found = i;
    box->setCurrentIndex(found);
    if (found < 0) box->setEditText(QString());
}

// Sets an option box without running its command.
void TFindex::showOption(QCheckBox* box, bool ticked) {
    const QSignalBlocker quiet(box);
    box->setChecked(ticked);
}

// The list lays itself out when it is first shown, and only then does a label wider than the
// list bring its horizontal bar, which would hide the last label. Until the user scrolls or the
// list changes, the end stays in view.
void TFindex::keepMonthListAtEnd() {
    QListWidget* list = m_ui->CmonthList;
    QScrollBar* bar = list->verticalScrollBar();
    auto keep = std::make_shared<QMetaObject::Connection>();
    *keep = connect(bar, &QScrollBar::rangeChanged, list, [bar](int, int max) { bar->setValue(max); });
    const auto release = [keep] { QObject::disconnect(*keep); };
    connect(bar, &QAbstractSlider::actionTriggered, list, release, Qt::SingleShotConnection);
    connect(list->model(), &QAbstractItemModel::rowsInserted, list, release, Qt::SingleShotConnection);
    connect(list->model(), &QAbstractItemModel::rowsRemoved, list, release, Qt::SingleShotConnection);
    connect(list->model(), &QAbstractItemModel::modelReset, list, release, Qt::SingleShotConnection);
}

QString TFindex::currentErrorText() {
    try {
        throw;
    } catch (const taly::Error& e) {
        return fromBig5(e.message());
    } catch (const std::bad_alloc&) {
        return QString::fromUtf8("記憶體不足,無法完成這項作業(檔案可能太大),作業已停止");
    } catch (const std::exception& e) {
        return QString::fromLocal8Bit(e.what());
    } catch (...) {
        return QString::fromUtf8("發生未預期的錯誤,作業已停止");
    }
}

void TFindex::showError(const QString& text) {
    gui::MessageBoxes::show(this, gui::BoxKind::Critical, gui::applicationTitle(), text);
}

void TFindex::closeEvent(QCloseEvent* event) {
    m_host->requestQuit();
    QWidget::closeEvent(event);
}

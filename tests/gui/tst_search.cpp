// The drive search through the real window: a folder tree given as the only volume, the
// controls during and after the search, the month history it rebuilds and the reopen of every
// form it records.
#include "core/settings.h"
#include "gui/tfindex.h"
#include "tests/gui/guitest.h"
#include "tests/support/claimset10writer.h"
#include "tests/support/fakevolumes.h"
#include "tests/support/testutil.h"
#include "tests/support/xmlclaimwriter.h"
#include "tests/support/zipwriter.h"

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

using namespace taly;
using namespace taly::test;
using namespace Qt::StringLiterals;

namespace {

// Writes a whole set into a temporary folder and returns the bytes of one of its files; the folder
// goes when the function returns. Each call writes the set again, and the files fit together as
// long as the month is the same.
QByteArray setFile(const QByteArray& month, const char* name) {
    QTemporaryDir dir;
    ClaimSet10Writer w;
    w.month = month;
    w.setClaimed(2);
    w.addCases(2);
    w.write(dir.path());
    return readAll(dir.filePath(QLatin1String(name)));
}

// Creates the folder with its parents and writes a set of two cases into it; the claimed number
// and the number of cases added have to agree.
bool writeSet(const QString& folder, const QByteArray& month) {
    ClaimSet10Writer w;
    w.month = month;
    w.setClaimed(2);
    w.addCases(2);
    return QDir().mkpath(folder) && w.write(folder);
}

// A claim of one case, matching the 1 in its header.
QByteArray xmlClaim(const QByteArray& month) {
    XmlClaimWriter w;
    w.setHeader(month, "1");
    w.cases.append(XmlClaimWriter::typicalCase());
    return w.bytes();
}

} // namespace

// init makes an empty program folder and an empty tree, the test fills them, and only then does
// start() build the window, which reads its settings and volumes as it starts. Message boxes go to
// a hook that notes them together with the state of the controls.
class tst_Search : public QObject {
    Q_OBJECT
    QTemporaryDir m_root;
    // Ends in a slash, whereas m_tree does not: paths below the tree are appended with their own
    // slash.
    QString m_folder; // program folder
    QString m_tree;   // the one volume
    // The window works with a plain pointer to this object, so it has to outlive m_w. Declaring it
    // first makes it the later one to be destroyed.
    std::unique_ptr<FakeVolumes> m_volumes;
    std::unique_ptr<TFindex> m_w;

    // The controls as they stand at the moment a box appears. By the time the click on Csearch
    // returns they have been set back, so a test could no longer see them.
    struct Box {
        gui::BoxKind kind;
        QString text;
        bool statusShown;
        QString status;
        bool searchEnabled, openEnabled, disksEnabled;
    };
    QList<Box> m_boxes;

    QString ini() const { return m_folder + u"TALY.ini"_s; }
    QListWidget* months() const { return control<QListWidget>(*m_w, "CmonthList"); }
    QStringList monthLabels() const {
        QStringList r;
        for (int i = 0; i < months()->count(); ++i)
            r.append(months()->item(i)->text());
        return r;
    }
    // Call this after the settings file, the tree and the volumes are prepared. The window is
    // really shown because isVisible() on a child such as Cshow is false as long as its window is
    // hidden.
    void start() {
        m_w = std::make_unique<TFindex>(m_folder, nullptr, m_volumes.get());
        m_w->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_w.get()));
    }

  private Q_SLOTS:
    void init() {
        static int n = 0;
        m_folder = m_root.filePath(u"prog%1/"_s.arg(++n));
        m_tree = m_root.filePath(u"tree%1"_s.arg(n));
        QVERIFY(QDir().mkpath(m_folder));
        QVERIFY(QDir().mkpath(m_tree));
        m_volumes = std::make_unique<FakeVolumes>(QStringList{m_tree}, QStringList{m_tree});
        m_boxes.clear();
        // The hook captures this test object and reads the window through m_w, so cleanup takes it
        // out again.
        gui::MessageBoxes::setHook([this](gui::BoxKind kind, const QString&, const QString& text) {
            auto* status = control<QLabel>(*m_w, "Cshow");
            m_boxes.append({kind, text, status->isVisible(), status->text(),
                            control<QPushButton>(*m_w, "Csearch")->isEnabled(),
                            control<QPushButton>(*m_w, "Copen")->isEnabled(),
                            control<QListWidget>(*m_w, "CDiskList")->isEnabled()});
            return false;
        });
    }
    void cleanup() {
        // The window goes first, while the hook is still set and m_volumes still exists.
        m_w.reset();
        gui::MessageBoxes::setHook({});
    }

    void searchRebuildsTheHistoryAndEveryFormReopens();
    void folderNamedLikeAFileReopens_data();
    void folderNamedLikeAFileReopens();
    void closingTheWindowEndsTheSearch();
    void closingDuringTheWalkKeepsTheMonthHistory();
    void userTickIsWritten();
};

// Each form has a month of its own, so a label tells which one was found: 11401 the folder, 11402
// the plain XML, 11403 the zip of a set and 11404 the zip of an XML. The old entry 11001 leads
// nowhere and has to vanish.
void tst_Search::searchRebuildsTheHistoryAndEveryFormReopens() {
    QVERIFY(writeSet(m_tree + u"/clinic/set"_s, "11401"));
    QVERIFY(writeAll(m_tree + u"/clinic/claim.xml"_s, xmlClaim("11402")));
    QVERIFY(writeZip(m_tree + u"/set.zip"_s, {{"m/totfa.10", setFile("11403", "totfa.10")},
                                              {"m/dtlfa.10", setFile("11403", "dtlfa.10")},
                                              {"m/ordfa.10", setFile("11403", "ordfa.10")}}));
    QVERIFY(writeZip(m_tree + u"/xml.ZIP"_s, {{"a/claim.xml", xmlClaim("11404")}}));
    QVERIFY(writeAll(ini(), b5("[TALYdata]\r\n11001=/gone\r\n")));
    start();
    QCOMPARE(monthLabels(), QStringList{u"11001"_s});
    auto* disks = control<QListWidget>(*m_w, "CDiskList");
    QCOMPARE(disks->count(), 1);
    QCOMPARE(disks->item(0)->checkState(), Qt::Checked);

    QTest::mouseClick(control<QPushButton>(*m_w, "Csearch"), Qt::LeftButton);
    // The whole search runs inside the click, so its result can be checked right away.
    QCOMPARE(m_boxes.size(), 1);
    // A reference into m_boxes: it must not be used after the clear() further down.
    const Box& done = m_boxes[0];
    QCOMPARE(done.kind, gui::BoxKind::Confirmation);
    QCOMPARE(done.text, u"搜尋完畢"_s);
    QVERIFY(done.statusShown);
    QCOMPARE(done.status, u"請耐心等候! "_s + m_tree + u"碟搜尋中..."_s);
    // While the closing box is up, searching and opening are still locked, but the disk list is
    // not.
    QVERIFY(!done.searchEnabled);
    QVERIFY(!done.openEnabled);
    QVERIFY(done.disksEnabled);
    QVERIFY(control<QLabel>(*m_w, "Cshow")->isHidden());
    QVERIFY(control<QPushButton>(*m_w, "Csearch")->isEnabled());
    QCOMPARE(monthLabels(), (QStringList{u"11401"_s, u"11402"_s, u"11403"_s, u"11404"_s}));
    // None is the default passed in, so getting it back shows that the old key has left the file
    // and not just the list.
    QCOMPARE(IniFile(ini()).readString("TALYdata", "11001", "None"), QByteArray("None"));

    // Each label counts its submission again.
    m_boxes.clear();
    for (int i = 0; i < months()->count(); ++i) {
        QListWidgetItem* item = months()->item(i);
        QTest::mouseClick(months()->viewport(), Qt::LeftButton, {}, months()->visualItemRect(item).center());
        // Each month occurs once in this tree, so the label is the bare month without a number in
        // brackets and can be compared with the heading.
        QCOMPARE(control<QLabel>(*m_w, "CTALYYM")->text(), u"申報年月:"_s + item->text());
    }
    QStringList texts;
    for (const Box& b : m_boxes)
        texts.append(b.text);
    QVERIFY2(m_boxes.isEmpty(), qPrintable(texts.join(u'\n')));
}

// The names end like files that the search would open, with the zip suffix in small and in capital
// letters.
void tst_Search::folderNamedLikeAFileReopens_data() {
    QTest::addColumn<QString>("folder");
    QTest::newRow("y.xml") << u"y.xml"_s;
    QTest::newRow("x.zip") << u"x.zip"_s;
    QTest::newRow("X.ZIP") << u"X.ZIP"_s;
}

// The search walks a folder named like an XML file or a zip archive as the folder it is and
// records the set inside under the folder's path; its label reopens and counts that set.
void tst_Search::folderNamedLikeAFileReopens() {
    QFETCH(QString, folder);
    const QString set = m_tree + u"/clinic/"_s + folder;
    QVERIFY(writeSet(set, "11405"));
    start();
    QTest::mouseClick(control<QPushButton>(*m_w, "Csearch"), Qt::LeftButton);
    QCOMPARE(monthLabels(), QStringList{u"11405"_s});
    // Recorded without a trailing slash; on reopening, Cfile and the session's folder carry one.
    QCOMPARE(IniFile(ini()).readString("TALYdata", "11405", "None"), set.toUtf8());

    m_boxes.clear();
    QListWidgetItem* item = months()->item(0);
    QTest::mouseClick(months()->viewport(), Qt::LeftButton, {}, months()->visualItemRect(item).center());
    QStringList texts;
    for (const Box& b : m_boxes)
        texts.append(b.text);
    QVERIFY2(m_boxes.isEmpty(), qPrintable(texts.join(u'\n')));
    QCOMPARE(control<QLabel>(*m_w, "CTALYYM")->text(), u"申報年月:11405"_s);
    QCOMPARE(control<QLineEdit>(*m_w, "Cfile")->text(), set + u'/');
    QCOMPARE(m_w->session().claimDataFolder, set + u'/');
    QVERIFY(control<QPushButton>(*m_w, "Creset")->isEnabled());
}

// A close that is waiting when the search lets messages run ends it there: no closing box, and
// the controls come back.
void tst_Search::closingTheWindowEndsTheSearch() {
    QVERIFY(writeSet(m_tree + u"/a"_s, "11501"));
    start();
    // Queued, so the close waits until events are processed. A direct call would close the window
    // before the search had begun.
    QMetaObject::invokeMethod(m_w.get(), "close", Qt::QueuedConnection);
    QTest::mouseClick(control<QPushButton>(*m_w, "Csearch"), Qt::LeftButton);
    // A search that ran to its end would have left the closing box here, as in the first test.
    QVERIFY(m_boxes.isEmpty());
    // The close only hides the window; m_w still owns it, so its controls can be checked.
    QVERIFY(!m_w->isVisible());
    QVERIFY(control<QPushButton>(*m_w, "Csearch")->isEnabled());
    QVERIFY(control<QLabel>(*m_w, "Cshow")->isHidden());
}

// A close in the middle of the walk, once the search has found months, leaves the month history
// as it was before the search: in the settings file and in the list.
void tst_Search::closingDuringTheWalkKeepsTheMonthHistory() {
    // Forty sets of one month let the search find something early, wherever it begins.
    for (int i = 0; i < 40; ++i)
        QVERIFY(writeSet(m_tree + u"/s%1/set"_s.arg(i), "11901"));
    // Empty folders that lengthen the walk, ten in each of 400: e0 holds f0, f400 and so on up to
    // f3600.
    for (int i = 0; i < 4000; ++i)
        QVERIFY(QDir().mkpath(m_tree + u"/e%1/f"_s.arg(i % 400) + QString::number(i)));
    const QByteArray before = b5("[TALYgauge]\r\n科別=眼科\r\n[TALYdata]\r\n11001=/a\r\n11002=/b.zip\r\n");
    QVERIFY(writeAll(ini(), before));
    start();
    // Read after the start and used as the yardstick below, so that whatever start-up itself
    // writes is not put down to the search.
    const QByteArray started = readAll(ini());
    QCOMPARE(monthLabels(), (QStringList{u"11001"_s, u"11002"_s}));

    bool closedMidWalk = false;
    QTimer watch;
    // An interval of 0 fires whenever the event loop gets a turn, which during the search happens
    // only when it lets events run.
    watch.setInterval(0);
    connect(&watch, &QTimer::timeout, this, [&] {
        // Waits until a found month stands in the list, so the close comes after the history on
        // show has begun to change.
        if (!monthLabels().contains(u"11901"_s)) return;
        closedMidWalk = true;
        watch.stop();
        m_w->close();
    });
    watch.start();
    QTest::mouseClick(control<QPushButton>(*m_w, "Csearch"), Qt::LeftButton);
    // Without this check, a search that ended before the timer saw the month would not have tested
    // a close at all.
    QVERIFY(closedMidWalk);
    QVERIFY(m_boxes.isEmpty());
    QCOMPARE(monthLabels(), (QStringList{u"11001"_s, u"11002"_s}));
    // Every section holds what it held; the month section may now stand last in the file.
    const auto entries = [](const QByteArray& bytes) {
        // Flattens the file to lines such as TALYdata/11002=/b.zip, section by section in a fixed
        // order. The place of a section in the file then plays no part, while the order of keys
        // within one still does.
        const IniDocument doc(bytes);
        QStringList r;
        for (const QByteArray& section :
             {QByteArray("TALYgauge"), QByteArray(kMonthSection), QByteArray("CheckItem")})
            for (const QByteArray& key : doc.readSection(section))
                r.append(QString::fromLatin1(section + '/' + key + '=' + doc.readString(section, key, {})));
        return r;
    };
    QCOMPARE(entries(readAll(ini())), entries(started));
    // Makes sure that the comparison above was not one of two empty lists.
    QVERIFY(entries(started).contains(u"TALYdata/11002=/b.zip"_s));
}

// Start-up ticks the default without writing it; the user's tick is written for every item.
void tst_Search::userTickIsWritten() {
    // Added before start(), since the window takes its volumes from this object. The disk list
    // then has two items, with / first although it was appended last.
    m_volumes->points.append(u"/"_s);
    start();
    QVERIFY(!readAll(ini()).contains("DiskReady"));
    auto* disks = control<QListWidget>(*m_w, "CDiskList");
    QCOMPARE(disks->item(0)->text(), u"/"_s);
    QCOMPARE(disks->item(0)->checkState(), Qt::Unchecked);
    disks->item(0)->setCheckState(Qt::Checked);
    // Ticking / alone writes both items: the tree's default tick, until now only on screen, is
    // stored along with it.
    QVERIFY(readAll(ini()).endsWith("[DiskReady]\r\n/=1\r\n" + m_tree.toUtf8() + "=1\r\n"));
}

QTEST_MAIN(tst_Search)
#include "tst_search.moc"

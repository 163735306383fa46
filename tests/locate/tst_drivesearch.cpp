#include "core/errors.h"
#include "core/settings.h"
#include "core/text.h"
#include "locate/drivelist.h"
#include "locate/drivesearch.h"
#include "locate/session.h"
#include "platform/folderlisting.h"
#include "tests/support/claimset10writer.h"
#include "tests/support/fakevolumes.h"
#include "tests/support/hostile.h"
#include "tests/support/monthlist.h"
#include "tests/support/recordinghost.h"
#include "tests/support/smalltmpfs.h"
#include "tests/support/testutil.h"
#include "tests/support/unreadable.h"
#include "tests/support/xmlclaimwriter.h"
#include "tests/support/zipwriter.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdio>
#include <memory>
#include <vector>

// Bind mounts and names that are no text at all are made with the system's own calls.
#ifdef Q_OS_LINUX
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

using namespace taly;
using namespace Qt::StringLiterals;
using test::b5;
using test::readAll;
using test::RecordingHost;
using test::SortedMonthList;
using test::writeAll;

using Labels = QList<QByteArray>;

namespace {

// The drive list without a window.
class Disks : public DiskList {
  public:
    struct Item {
        QString text;
        bool ticked;
    };
    QList<Item> items;
    int count() const override { return int(items.size()); }
    QString text(int i) const override { return items[i].text; }
    bool ticked(int i) const override { return items[i].ticked; }
    void clear() override { items.clear(); }
    void add(const QString& t) override { items.append({t, false}); }
    void setTicked(int i, bool t) override { items[i].ticked = t; }
};

bool writeSet(const QString& folder, const QByteArray& month, bool complete = true,
              const QString& totfaName = u"totfa.10"_s) {
    QDir().mkpath(folder);
    test::ClaimSet10Writer w;
    w.month = month;
    w.setClaimed(1);
    w.addCases(1);
    w.totfaName = totfaName;
    if (!complete) w.dtlfaName.clear();
    return w.write(folder);
}

QByteArray xmlClaim(const QByteArray& month) {
    test::XmlClaimWriter w;
    w.setHeader(month, "1");
    w.cases.append(test::XmlClaimWriter::typicalCase());
    return w.bytes();
}

bool writeXml(const QString& path, const QByteArray& month) {
    QDir().mkpath(QFileInfo(path).path());
    return writeAll(path, xmlClaim(month));
}

test::ZipEntry entry(const QByteArray& name, const QByteArray& data) {
    test::ZipEntry e;
    e.name = name;
    e.data = data;
    return e;
}

QByteArray totfaBytes(const QByteArray& month) {
    return test::ClaimSet10Writer::totfaRecord(month, "00000001");
}

// The names of a folder in the order the file system lists them.
QStringList listing(const QString& folder) {
    std::vector<platform::FolderEntry> entries;
    platform::MountId mount;
    platform::listFolder(QFile::encodeName(folder), entries, mount);
    QStringList names;
    for (const auto& e : entries)
        names.append(QFile::decodeName(e.name));
    return names;
}

// The settings file's month section as the search writes it: one key per label, in the order
// found.
QByteArray section(const QList<QPair<QByteArray, QString>>& entries) {
    QByteArray b = "[TALYdata]\r\n";
    for (const auto& [label, path] : entries)
        b += label + '=' + *text::toBig5(path) + "\r\n";
    return b;
}

} // namespace

class tst_DriveSearch : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    QString m_prog; // program folder, outside the searched trees
    QString m_root; // the tree searched
    RecordingHost m_host;
    SortedMonthList m_months;

    Session m_session;
    QString ini() const { return m_prog + u"TALY.ini"_s; }
    const Session& session() {
        m_session.programFolder = m_prog;
        return m_session;
    }
    QString at(const QString& rel) const { return rel.isEmpty() ? m_root : m_root + u'/' + rel; }

    // Searches the tree as the one ticked drive.
    void search(const QString& drive = QString()) {
        Disks disks;
        disks.items.append({drive.isEmpty() ? m_root : drive, true});
        CsearchClick(session(), m_host, m_months, disks);
    }

  private Q_SLOTS:
    void init() {
        static int n = 0;
        ++n;
        m_prog = m_dir.filePath(u"prog%1/"_s.arg(n));
        m_root = m_dir.filePath(u"tree%1"_s.arg(n));
        QDir().mkpath(m_prog);
        QDir().mkpath(m_root);
        QDir().mkpath(m_prog + u"temp"_s);
        m_host = {};
        m_host.progress.maximum = 1 << 30; // one step per folder, counted without wrapping
        m_host.progress.step = 1;
        m_months = {};
    }

    // Each row builds a tree; the month list and the settings file must show what it holds.
    void edgeCases_data();
    void edgeCases();
    void twoClaimsInOneFolderInListingOrder();
    void unreadableXmlEndsItsFolderOnly();
    void reopenEveryForm();

    void linksAreNotFollowed();
    void fifosNamedLikeClaimsAreNotOpened();
    void otherMountIsNotEntered();
    void pathsBig5CannotHoldArePassedOver();
    void rootChildHasOneSeparator();

    void diskList_data();
    void diskList();
    void clickCheckWritesEveryTick();

    void unreadableTotfaEndsTheSearch();
    void readOnlySettingsEndTheSearch();
    void closingTheWindowStopsAtOnce();
    void goneSinceTheListingIsPassedOver_data();
    void goneSinceTheListingIsPassedOver();
    void lineBreakInAFolderNameIsPassedOver();
    void deepTreeLetsMessagesRunWhileUnwinding();
    void tickChangedDuringTheSearchCounts();
    void nothingTicked();
};

void tst_DriveSearch::edgeCases_data() {
    QTest::addColumn<int>("tree");
    QTest::addColumn<Labels>("labels");
    QTest::addColumn<QStringList>("paths"); // relative to the tree, in the order found
    QTest::newRow("upper-case TOTFA.10") << 0 << Labels{"11401"} << QStringList{u"a"_s};
    QTest::newRow("Totfa.10") << 1 << Labels{"11401"} << QStringList{u"a"_s};
    QTest::newRow("set without dtlfa.10") << 2 << Labels{"11402"} << QStringList{u"b/c"_s};
    QTest::newRow("short totfa.10") << 3 << Labels{"11"} << QStringList{u"s"_s};
    QTest::newRow("totfa.10 of 12 bytes: no month") << 10 << Labels{} << QStringList{};
    QTest::newRow("zip without claim data") << 4 << Labels{} << QStringList{};
    QTest::newRow("zip of an XML") << 5 << Labels{"11405"} << QStringList{u"z/x.ZIP"_s};
    QTest::newRow("zip of a set") << 6 << Labels{"11406"} << QStringList{u"s.zip"_s};
    QTest::newRow("XML claim and a non-claim XML") << 7 << Labels{"11407"} << QStringList{u"d/claim.xml"_s};
    QTest::newRow("temp inside the tree") << 8 << Labels{} << QStringList{};
    QTest::newRow("set in the drive's own folder") << 9 << Labels{"11409"} << QStringList{QString()};
}

void tst_DriveSearch::edgeCases() {
    QFETCH(int, tree);
    QFETCH(Labels, labels);
    QFETCH(QStringList, paths);
    int folders = 1; // the tree's own
    switch (tree) {
    case 0:
        QVERIFY(writeSet(at(u"a"_s), "11401", true, u"TOTFA.10"_s));
        folders += 1;
        break;
    case 1:
        QVERIFY(writeSet(at(u"a"_s), "11401", true, u"Totfa.10"_s));
        folders += 1;
        break;
    case 2:
        QVERIFY(writeSet(at(u"b/c"_s), "11402", false));
        folders += 2;
        break;
    case 3:
        QVERIFY(QDir().mkpath(at(u"s"_s)) && writeAll(at(u"s/totfa.10"_s), "............11"));
        folders += 1;
        break;
    case 4:
        QVERIFY(test::writeZip(at(u"n.zip"_s), {entry("notes/readme.txt", "x"), entry("a/dtlfa.10", "y")}));
        break;
    case 5:
        QVERIFY(QDir().mkpath(at(u"z"_s)));
        QVERIFY(test::writeZip(at(u"z/x.ZIP"_s), {entry("in/claim.XML", xmlClaim("11405"))}));
        folders += 1;
        break;
    case 6:
        QVERIFY(test::writeZip(at(u"s.zip"_s),
                               {entry("set/totfa.10", totfaBytes("11406")), entry("set/dtlfa.10", "")}));
        break;
    case 7:
        QVERIFY(writeXml(at(u"d/claim.xml"_s), "11407"));
        QVERIFY(writeAll(at(u"d/other.XML"_s), "<?xml version=\"1.0\"?><note>11407</note>"));
        folders += 1;
        break;
    case 8: {
        // The program folder lies in the tree, with a set left in its temp by an earlier run.
        m_prog = at(u"prog/"_s);
        QVERIFY(writeSet(m_prog + u"temp"_s, "11408"));
        folders += 2;
        break;
    }
    case 9:
        QVERIFY(writeSet(m_root, "11409"));
        break;
    case 10:
        QVERIFY(QDir().mkpath(at(u"s"_s)) && writeAll(at(u"s/totfa.10"_s), "............"));
        folders += 1;
        break;
    }
    search();

    QCOMPARE(m_host.boxTexts(), QStringList{u"搜尋完畢"_s});
    QCOMPARE(m_host.boxes[0].kind, RecordingHost::Kind::ConfirmationOk);
    Labels sorted = labels;
    QCOMPARE(m_months.items, sorted);
    QList<QPair<QByteArray, QString>> expected;
    for (int i = 0; i < labels.size(); ++i)
        expected.append({labels[i], at(paths[i])});
    QCOMPARE(readAll(ini()), labels.isEmpty() ? QByteArray() : section(expected));
    QCOMPARE(m_host.progress.position, folders);
    QVERIFY(!m_host.statusVisible);
    QCOMPARE(m_host.busyDepth, 0);
    QCOMPARE(m_months.scrolls, 1);
    // Archives are read in place: nothing of them comes out into temp.
    if (tree == 4 || tree == 5 || tree == 6)
        QCOMPARE(QDir(m_prog + u"temp"_s).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
}

// A set and an XML claim of one month in one folder: two labels, in the folder's listing order.
void tst_DriveSearch::twoClaimsInOneFolderInListingOrder() {
    QVERIFY(writeSet(m_root, "11403"));
    QVERIFY(writeXml(at(u"c.xml"_s), "11403"));
    search();
    const bool setFirst = listing(m_root).indexOf(u"totfa.10"_s) < listing(m_root).indexOf(u"c.xml"_s);
    QCOMPARE(m_months.items, (Labels{"11403", "11403(1)"}));
    const QString first = setFirst ? m_root : at(u"c.xml"_s), second = setFirst ? at(u"c.xml"_s) : m_root;
    QCOMPARE(readAll(ini()), section({{"11403", first}, {"11403(1)", second}}));
}

// The XML file that cannot be read ends the scan of its folder: the subfolders listed after it
// are not scanned, those before it are, the folder gives no step, and the parent goes on.
void tst_DriveSearch::unreadableXmlEndsItsFolderOnly() {
    const QString folder = at(u"f"_s);
    for (int i = 0; i < 8; ++i)
        QVERIFY(writeSet(folder + u"/sub%1"_s.arg(i), "1140" + QByteArray::number(i)));
    QVERIFY(writeXml(folder + u"/bad.xml"_s, "11499"));
    QVERIFY(test::makeUnreadable(folder + u"/bad.xml"_s));
    QVERIFY(writeSet(at(u"g"_s), "11410")); // beside the folder: still found
    test::PermissionsChecked checked;
    QVERIFY(checked.ok());
    search();

    Labels found{"11410"};
    int before = 0;
    for (const QString& name : listing(folder)) {
        if (name == u"bad.xml"_s) break;
        found.append("1140" + name.right(1).toLatin1());
        ++before;
    }
    std::sort(found.begin(), found.end());
    QCOMPARE(m_months.items, found);
    QCOMPARE(m_host.boxTexts(), QStringList{u"搜尋完畢"_s});
    QCOMPARE(m_host.progress.position, 1 + 1 + before); // tree, g, the subfolders before; f none
}

// Every form the search records counts again from the month history.
void tst_DriveSearch::reopenEveryForm() {
    // Covered through the real window in tst_search, where the reopen runs; here only that
    // the stored paths name what was found.
    QVERIFY(writeSet(at(u"set"_s), "11301"));
    QVERIFY(writeXml(at(u"x/c.XML"_s), "11302"));
    QVERIFY(test::writeZip(at(u"z.Zip"_s), {entry("totfa.10", totfaBytes("11303"))}));
    search();
    const IniFile settings(ini());
    QCOMPARE(settings.readString("TALYdata", "11301", {}), *text::toBig5(at(u"set"_s)));
    QCOMPARE(settings.readString("TALYdata", "11302", {}), *text::toBig5(at(u"x/c.XML"_s)));
    QCOMPARE(settings.readString("TALYdata", "11303", {}), *text::toBig5(at(u"z.Zip"_s)));
}

// A link to a folder (here one that loops back up) and a link to a claim file are not
// followed; the claim is found once, where it lies.
void tst_DriveSearch::linksAreNotFollowed() {
    QVERIFY(writeSet(at(u"a"_s), "11501"));
    QVERIFY(QFile::link(m_root, at(u"a/loop"_s)));
    QVERIFY(QDir().mkpath(at(u"b"_s)));
    QVERIFY(QFile::link(at(u"a/totfa.10"_s), at(u"b/totfa.10"_s)));
    QVERIFY(writeXml(m_dir.filePath(u"outside/c.xml"_s), "11502"));
    QVERIFY(QFile::link(m_dir.filePath(u"outside"_s), at(u"out"_s)));
    QVERIFY(QFile::link(m_dir.filePath(u"outside/c.xml"_s), at(u"c.xml"_s)));
    search();
    QCOMPARE(m_months.items, Labels{"11501"});
    QCOMPARE(m_host.progress.position, 3); // tree, a, b
}

// Opening a FIFO for reading would wait for a writer for good: none is opened.
void tst_DriveSearch::fifosNamedLikeClaimsAreNotOpened() {
    std::vector<std::unique_ptr<test::FifoUnblocker>> unblock; // a fault shows, but does not hang
    for (const char* name : {"x.xml", "y.zip", "totfa.10"}) {
        QVERIFY(test::makeFifo(at(QString::fromLatin1(name))));
        unblock.push_back(std::make_unique<test::FifoUnblocker>(at(QString::fromLatin1(name))));
    }
    QVERIFY(writeSet(at(u"a"_s), "11503"));
    search();
    QCOMPARE(m_months.items, Labels{"11503"});
    QCOMPARE(m_host.boxTexts(), QStringList{u"搜尋完畢"_s});
    for (const auto& u : unblock)
        QVERIFY(!u->needed());
}

void tst_DriveSearch::otherMountIsNotEntered() {
#ifndef Q_OS_LINUX
    QSKIP("bind mounts are made here on Linux only");
#else
    const QString mnt = at(u"mnt"_s), bound = at(u"bound"_s);
    QVERIFY(QDir().mkpath(mnt));
    QVERIFY(QDir().mkpath(bound));
    const test::SmallTmpfs volume(1 << 20, mnt);
    if (!volume.mounted()) QSKIP("cannot mount a file system here");
    QVERIFY(writeSet(mnt + u"/in"_s, "11504"));
    QVERIFY(writeSet(at(u"a"_s), "11505"));
    // A folder of the same file system mounted a second time is a mount of its own too.
    const QString source = m_dir.filePath(u"bindsource"_s);
    QVERIFY(writeSet(source, "11503"));
    QCOMPARE(::mount(QFile::encodeName(source).constData(), QFile::encodeName(bound).constData(), nullptr,
                     MS_BIND, nullptr),
             0);
    const auto unbind = qScopeGuard([&] { ::umount2(QFile::encodeName(bound).constData(), MNT_DETACH); });
    search();
    QCOMPARE(m_months.items, Labels{"11505"});
    QCOMPARE(m_host.progress.position, 2); // the mounts are not entered and give no step

    // Searched as a drive of its own, it is found.
    m_months = {};
    search(mnt);
    QCOMPARE(m_months.items, Labels{"11504"});
#endif
}

// A claim whose path Big5 cannot hold cannot be stored: it is passed over and the search goes
// on, also below a folder whose name is no text at all.
void tst_DriveSearch::pathsBig5CannotHoldArePassedOver() {
#ifndef Q_OS_LINUX
    QSKIP("names that are no text are made here on Linux only");
#else
    QVERIFY(writeSet(at(u"\U0001F600"_s), "11506"));       // no Big5 for it
    QVERIFY(writeXml(at(u"x/\U0001F600.xml"_s), "11507")); // the file's own name
    // A name that is no UTF-8 text, made with the system's own calls.
    const QByteArray bytes = QFile::encodeName(m_root) + "/\xff\xfe";
    QVERIFY(::mkdir(bytes.constData(), 0755) == 0);
    FILE* f = std::fopen((bytes + "/totfa.10").constData(), "wb");
    QVERIFY(f);
    const QByteArray record = totfaBytes("11508");
    QCOMPARE(std::fwrite(record.constData(), 1, size_t(record.size()), f), size_t(record.size()));
    std::fclose(f);
    // QDir cannot remove what it cannot name.
    const auto remove = qScopeGuard([&] {
        ::unlink((bytes + "/totfa.10").constData());
        ::rmdir(bytes.constData());
    });
    QVERIFY(writeSet(at(u"病歷/一月"_s), "11509"));
    search();
    QCOMPARE(m_months.items, Labels{"11509"});
    QCOMPARE(readAll(ini()), section({{"11509", at(u"病歷/一月"_s)}}));
    QCOMPARE(m_host.boxTexts(), QStringList{u"搜尋完畢"_s});
#endif
}

// A child of a root is joined with one separator: "/usr", never "//usr".
void tst_DriveSearch::rootChildHasOneSeparator() {
    QVERIFY(writeSet(at(u"a"_s), "11510"));
    QVERIFY(test::writeZip(at(u"a/z.zip"_s), {entry("totfa.10", totfaBytes("11511"))}));
    search(m_root + u'/');
    QCOMPARE(readAll(ini()).contains("//"), false);
    QCOMPARE(m_months.items, (Labels{"11510", "11511"}));
}

void tst_DriveSearch::diskList_data() {
    QTest::addColumn<QStringList>("volumes");
    QTest::addColumn<QStringList>("defaults");
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<QStringList>("items");
    QTest::addColumn<QList<bool>>("ticks");
    const QStringList vols{u"/mnt/b"_s,         u"/"_s,         u"/home"_s,           u"/mnt/a=b"_s,
                           u"/mnt/new\nline"_s, u"/mnt/end "_s, u"/mnt/\U0001F600"_s, u"/mnt/資料"_s};
    const QStringList items{u"/"_s, u"/home"_s, u"/mnt/b"_s, u"/mnt/資料"_s};
    QTest::newRow("stored ticks") << vols << QStringList{u"/"_s}
                                  << b5("[DiskReady]\r\n/=0\r\n/home=1\r\n/mnt/資料=1\r\n") << items
                                  << QList<bool>{false, true, false, true};
    QTest::newRow("all 0: the defaults") << vols << QStringList{u"/"_s, u"/home"_s}
                                         << QByteArray("[DiskReady]\r\n/=0\r\n/home=0\r\n/mnt/b=0\r\n")
                                         << items << QList<bool>{true, true, false, false};
    QTest::newRow("none stored: the defaults")
        << vols << QStringList{u"/"_s} << QByteArray() << items << QList<bool>{true, false, false, false};
    QTest::newRow("none stored, defaults not listed")
        << QStringList{u"/mnt/b"_s} << QStringList{u"/"_s} << QByteArray() << QStringList{u"/mnt/b"_s}
        << QList<bool>{false};
}

void tst_DriveSearch::diskList() {
    QFETCH(QStringList, volumes);
    QFETCH(QStringList, defaults);
    QFETCH(QByteArray, stored);
    QFETCH(QStringList, items);
    QFETCH(QList<bool>, ticks);
    if (!stored.isEmpty()) QVERIFY(writeAll(ini(), stored));
    Disks disks;
    disks.items.append({u"C:"_s, true}); // what was there goes
    FillDiskList(disks, test::FakeVolumes(volumes, defaults), IniFile(ini()));
    QStringList gotItems;
    QList<bool> gotTicks;
    for (const auto& i : disks.items) {
        gotItems.append(i.text);
        gotTicks.append(i.ticked);
    }
    QCOMPARE(gotItems, items);
    QCOMPARE(gotTicks, ticks);
    QCOMPARE(readAll(ini()), stored); // nothing written
}

void tst_DriveSearch::clickCheckWritesEveryTick() {
    QVERIFY(writeAll(ini(), "[DiskReady]\r\n/old=1\r\n[TALYdata]\r\n11401=/a\r\n"));
    Disks disks;
    FillDiskList(disks, test::FakeVolumes({u"/home"_s, u"/"_s, u"/mnt/資料"_s}, {u"/"_s}), IniFile(ini()));
    disks.items[2].ticked = true;  // the user's tick
    disks.items[0].ticked = false; // and untick
    CDiskListClickCheck(disks, IniFile(ini()));
    const QByteArray after = readAll(ini());
    QVERIFY2(after.contains("[TALYdata]\r\n11401=/a\r\n"), after.constData());
    QVERIFY2(after.contains(b5("[DiskReady]\r\n/=0\r\n/home=0\r\n/mnt/資料=1\r\n")), after.constData());
    QVERIFY(!after.contains("/old"));

    // Read back at the next start: the user's ticks, not the defaults.
    Disks again;
    FillDiskList(again, test::FakeVolumes({u"/home"_s, u"/"_s, u"/mnt/資料"_s}, {u"/"_s}), IniFile(ini()));
    QCOMPARE(again.items[0].ticked, false);
    QCOMPARE(again.items[2].ticked, true);

    // A refused write raises the settings error and leaves the file as it was, erased in no part.
    QVERIFY(QFile::setPermissions(ini(), QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
    again.items[1].ticked = true;
    QVERIFY_THROWS_EXCEPTION(Error, CDiskListClickCheck(again, IniFile(ini())));
    QCOMPARE(readAll(ini()), after);
}

// A totfa.10 that cannot be read ends the whole search: the error goes on, the controls come
// back, what was found on the drive before stays, and no closing box is shown.
void tst_DriveSearch::unreadableTotfaEndsTheSearch() {
    QVERIFY(writeSet(at(u"good"_s), "11601"));
    const QString second = m_dir.filePath(u"second"_s);
    QVERIFY(writeSet(second + u"/bad"_s, "11602"));
    QVERIFY(test::makeUnreadable(second + u"/bad/totfa.10"_s));
    QVERIFY(writeSet(m_dir.filePath(u"third"_s), "11603"));
    Disks disks;
    disks.items = {{m_root, true}, {second, true}, {m_dir.filePath(u"third"_s), true}};
    test::PermissionsChecked checked;
    QVERIFY(checked.ok());
    QVERIFY_THROWS_EXCEPTION(Error, CsearchClick(session(), m_host, m_months, disks));
    QCOMPARE(m_months.items, Labels{"11601"});
    QCOMPARE(readAll(ini()), section({{"11601", at(u"good"_s)}}));
    QVERIFY(m_host.boxes.isEmpty());
    QVERIFY(!m_host.statusVisible);
    QCOMPARE(m_host.busyDepth, 0);
    QCOMPARE(m_months.scrolls, 0);
}

void tst_DriveSearch::readOnlySettingsEndTheSearch() {
    const QByteArray before = "[TALYdata]\r\n11401=/a\r\n";
    QVERIFY(writeAll(ini(), before));
    QVERIFY(QFile::setPermissions(ini(), QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
    QVERIFY(writeSet(at(u"a"_s), "11701"));
    m_months.add("11401");
    try {
        search();
        QFAIL("no error");
    } catch (const Error& e) {
        QCOMPARE(e.message(), "Unable to write to " + QFile::encodeName(ini()));
    }
    QCOMPARE(readAll(ini()), before);
    QVERIFY(m_host.boxes.isEmpty());
    QVERIFY(!m_host.statusVisible);
    QCOMPARE(m_host.busyDepth, 0);
}

// Closing the window while messages run ends the search there: no further drive, no box, and
// the month history as it was before the search, in the file and in the list.
void tst_DriveSearch::closingTheWindowStopsAtOnce() {
    QVERIFY(writeSet(at(u"a"_s), "11801"));
    const QString second = m_dir.filePath(u"closing2"_s);
    QVERIFY(writeSet(second, "11802"));
    const QByteArray before = "[CheckItem]\r\nnoC1=1\r\n[TALYdata]\r\n11401=/a\r\n11401(1)=/b.zip\r\n";
    QVERIFY(writeAll(ini(), before));
    m_months.add("11401");
    m_months.add("11401(1)");
    Disks disks;
    disks.items = {{m_root, true}, {second, true}};
    // Messages run before each drive: the first drive is searched, then the window closes.
    bool found = false;
    m_host.onProcessEvents = [&] {
        if (!m_host.statusCaption.contains(second.toUtf8())) return;
        found = m_months.items == Labels{"11801"};
        m_host.quit = true;
    };
    CsearchClick(session(), m_host, m_months, disks);
    QVERIFY(found);
    QCOMPARE(m_months.items, (Labels{"11401", "11401(1)"}));
    QCOMPARE(readAll(ini()), before);
    QVERIFY(m_host.boxes.isEmpty());
    QVERIFY(!m_host.statusVisible);
    QCOMPARE(m_host.busyDepth, 0);
}

// A totfa.10 deleted, or its folder renamed, between the listing of its folder and the reading of
// its month is passed over; the search goes on to its end.
void tst_DriveSearch::goneSinceTheListingIsPassedOver_data() {
    QTest::addColumn<bool>("renameFolder");
    QTest::newRow("file deleted") << false;
    QTest::newRow("folder renamed") << true;
}
void tst_DriveSearch::goneSinceTheListingIsPassedOver() {
    QFETCH(bool, renameFolder);
    const QString folder = at(u"p"_s);
    QVERIFY(writeSet(folder, "11812"));
    // Subfolders until one comes before totfa.10 in the listing: messages run after its step.
    const auto subfolderFirst = [&] {
        const QStringList names = listing(folder);
        const qsizetype totfa = names.indexOf(u"totfa.10"_s);
        return std::any_of(names.begin(), names.begin() + totfa,
                           [](const QString& n) { return n.startsWith(u'q'); });
    };
    for (int i = 0; !subfolderFirst(); ++i)
        QVERIFY(QDir().mkpath(folder + u"/q%1"_s.arg(i)) && i < 64);
    const QString second = m_dir.filePath(u"gone%1"_s.arg(renameFolder));
    QVERIFY(writeSet(second, "11811"));
    bool stepped = false, gone = false;
    m_host.onStepProgress = [&] {
        if (stepped) return;
        stepped = true; // the first step: that of a subfolder listed before totfa.10
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 110) {
        }
    };
    m_host.onProcessEvents = [&] {
        if (!stepped || gone) return;
        gone = true;
        if (renameFolder)
            QVERIFY(QDir().rename(folder, at(u"p2"_s)));
        else
            QVERIFY(QFile::remove(folder + u"/totfa.10"_s));
    };
    Disks disks;
    disks.items = {{m_root, true}, {second, true}};
    CsearchClick(session(), m_host, m_months, disks);
    QVERIFY(gone);
    QCOMPARE(m_host.boxTexts(), QStringList{u"搜尋完畢"_s});
    QCOMPARE(m_months.items, Labels{"11811"});
}

// A claim inside a folder whose name holds a line break cannot be recorded (its path would end
// the value's line): it is passed over like a path Big5 cannot hold, and the search goes on.
void tst_DriveSearch::lineBreakInAFolderNameIsPassedOver() {
    QVERIFY(writeSet(at(u"a\nb"_s), "11821"));
    QVERIFY(writeXml(at(u"c\rd/claim.xml"_s), "11822"));
    QVERIFY(writeSet(at(u"plain"_s), "11823"));
    SearchCounters counters;
    Disks disks;
    disks.items.append({m_root, true});
    CsearchClick(session(), m_host, m_months, disks, &counters);
    QCOMPARE(m_host.boxTexts(), QStringList{u"搜尋完畢"_s});
    QCOMPARE(m_months.items, Labels{"11823"});
    QCOMPARE(readAll(ini()), section({{"11823", at(u"plain"_s)}}));
    QCOMPARE(counters.passedOver, 2);
}

// A deep tree gives its steps one after another as the walk comes back up; the window's messages
// run between them at the walk's rhythm, never after a run of steps longer than it (50 ms). Each step
// here takes a millisecond, as a repaint of the bar can.
void tst_DriveSearch::deepTreeLetsMessagesRunWhileUnwinding() {
    QString deep = m_root;
    for (int i = 0; i < 1000; ++i)
        deep += u"/d"_s;
    QVERIFY(QDir().mkpath(deep));
    int steps = 0, longestRun = 0;
    m_host.onStepProgress = [&] {
        QElapsedTimer t;
        t.start();
        while (t.nsecsElapsed() < 1000 * 1000) {
        }
        longestRun = std::max(longestRun, ++steps);
    };
    m_host.onProcessEvents = [&] { steps = 0; };
    search();
    QCOMPARE(m_host.progress.position, 1001);
    // 50 ms of steps of 1 ms each at the most before messages run.
    QVERIFY2(longestRun <= 51, qPrintable(QString::number(longestRun)));
}

// The drive list stays open during a search: a drive unticked meanwhile is not searched.
void tst_DriveSearch::tickChangedDuringTheSearchCounts() {
    QVERIFY(writeSet(at(u"a"_s), "11901"));
    const QString second = m_dir.filePath(u"tick2"_s);
    QVERIFY(writeSet(second, "11902"));
    Disks disks;
    disks.items = {{m_root, true}, {second, true}};
    m_host.onProcessEvents = [&] { disks.items[1].ticked = false; };
    CsearchClick(session(), m_host, m_months, disks);
    QCOMPARE(m_months.items, Labels{"11901"});
    QCOMPARE(m_host.statusHistory,
             (QList<QByteArray>{b5("搜尋需要一段時間,請耐心等候!"),
                                b5("請耐心等候! ") + *text::toBig5(m_root) + b5("碟搜尋中...")}));
}

// Nothing ticked: the history is erased, temp reset, and the search still ends with its box.
void tst_DriveSearch::nothingTicked() {
    QVERIFY(writeAll(ini(), "[TALYdata]\r\n11401=/a\r\n[CheckItem]\r\nnoC1=1\r\n"));
    QVERIFY(writeAll(m_prog + u"temp/left"_s, "x"));
    m_months.add("11401");
    Disks disks;
    disks.items = {{m_root, false}};
    CsearchClick(session(), m_host, m_months, disks);
    QVERIFY(m_months.items.isEmpty());
    QCOMPARE(readAll(ini()), QByteArray("[CheckItem]\r\nnoC1=1\r\n"));
    QVERIFY(QFileInfo(m_prog + u"temp"_s).isDir());
    QVERIFY(!QFile::exists(m_prog + u"temp/left"_s));
    QCOMPARE(m_host.boxTexts(), QStringList{u"搜尋完畢"_s});
    QCOMPARE(m_host.progress.position, 0);
}

QTEST_GUILESS_MAIN(tst_DriveSearch)
#include "tst_drivesearch.moc"

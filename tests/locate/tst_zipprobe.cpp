/*
 * Checks two ways of identifying a claim archive. ProbeArchive empties the temp folder, unpacks
 * the archive there and hands back kind, month and XML path through its reference arguments;
 * ProbeArchiveForSearch reads the entries in place and hands back the month. The archives are
 * built mostly from the output of the claim writers, with different months where a test must show
 * which entry was read. init presets the outputs with marker values, and the comparison test runs
 * ProbeArchive first and holds the search probe to its answer.
 */
#include "claims/xmlclaim.h"
#include "core/errors.h"
#include "locate/session.h"
#include "locate/zipprobe.h"
#include "tests/support/claimset10writer.h"
#include "tests/support/recordinghost.h"
#include "tests/support/testutil.h"
#include "tests/support/xmlclaimwriter.h"
#include "tests/support/zipwriter.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

using namespace taly;
using namespace Qt::StringLiterals;
using taly::test::readAll;
using taly::test::RecordingHost;
using taly::test::writeAll;
using taly::test::ZipEntry;
// Lets a list of entries be a QtTest data column, as in searchProbeAgrees_data; the macro has to
// stand outside any namespace.
Q_DECLARE_METATYPE(QList<taly::test::ZipEntry>)

namespace {

ZipEntry entry(const QByteArray& name, const QByteArray& data) {
    ZipEntry e;
    e.name = name;
    e.data = data;
    return e;
}

// The three files of a .10 set of the given month, stored under prefix.
QList<ZipEntry> setEntries(const QByteArray& prefix, const QByteArray& month, bool complete = true) {
    // The writer works on disk, so the set goes to a folder of its own that is deleted on return,
    // after the bytes have been read. A failed write gives an empty list.
    QTemporaryDir dir;
    test::ClaimSet10Writer w;
    w.month = month;
    w.setClaimed(1);
    w.addCases(1);
    if (!w.write(dir.path())) return {};
    QList<ZipEntry> r;
    for (const char* n : {"totfa.10", "dtlfa.10", "ordfa.10"}) {
        r << entry(prefix + n, readAll(dir.filePath(QLatin1String(n))));
        // totfa.10 is first in the list above, so an incomplete set is that file alone.
        if (!complete) break;
    }
    return r;
}

QByteArray xmlClaim(const QByteArray& month) {
    test::XmlClaimWriter w;
    w.setHeader(month, "1");
    w.cases << test::XmlClaimWriter::typicalCase();
    return w.bytes();
}

// An XML file that is no claim file: its tdata has no t3.
const QByteArray kNotAClaim =
    "<?xml version=\"1.0\" encoding=\"Big5\"?>\r\n<outpatient><tdata><t1>x</t1></tdata></outpatient>\r\n";

} // namespace

class tst_ZipProbe : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    // Ends with a slash. archive() goes up from here through "..", so 1/program/../claims.zip
    // means 1/claims.zip, and the program folder must exist before the zip is written.
    QString m_program;
    RecordingHost m_host;
    ClaimKind m_kind = ClaimKind::Archive;
    QByteArray m_month;
    QString m_xml;

    QString archive() const { return m_program + u"../claims.zip"_s; }
    QString temp() const { return m_program + u"temp/"_s; }
    // The session is new for each call and its tempName stays at the default, which temp() expects
    // to be "temp". The results land in m_kind, m_month and m_xml.
    bool probe() {
        Session session;
        session.programFolder = m_program;
        return ProbeArchive(archive(), session, m_host, m_kind, m_month, m_xml);
    }
    void zip(const QList<ZipEntry>& entries) {
        QString error;
        QVERIFY2(test::writeZip(archive(), entries, &error), qPrintable(error));
    }

  private Q_SLOTS:
    void init() {
        static int n = 0;
        m_program = m_dir.filePath(QString::number(++n)) + u"/program/"_s;
        QVERIFY(QDir().mkpath(m_program));
        // A new host starts the recorded boxes and busy counts afresh. The outputs get values that
        // the tests do not expect from a successful probe, so an output that was set differs from
        // one left alone.
        m_host = RecordingHost();
        m_kind = ClaimKind::Archive;
        m_month = "keep";
        m_xml = u"old"_s;
    }

    // A set in a folder of the archive lands in temp itself and wins over an XML claim file.
    void setInFolderWinsOverXml() {
        // The XML claim comes first in the archive and has another month, so neither entry order
        // nor a wrong source can pass for the set's 11304.
        zip(QList<ZipEntry>{entry("claim.xml", xmlClaim("11305"))} + setEntries("deep/11304/", "11304"));
        QVERIFY(probe());
        QCOMPARE(m_kind, ClaimKind::Set10);
        QCOMPARE(m_month, QByteArray("11304"));
        QCOMPARE(m_xml, QString());
        for (const char* n : {"totfa.10", "dtlfa.10", "ordfa.10"})
            QVERIFY(QFileInfo::exists(temp() + QLatin1String(n)));
        QVERIFY(!QFileInfo::exists(temp() + u"deep"_s));
        QCOMPARE(m_host.processEventsCalls, 1);
        QCOMPARE(m_host.maxBusyDepth, 1);
        QCOMPARE(m_host.busyDepth, 0);
    }

    // Found on totfa.10 alone, in any letter case; the companions are not looked at.
    void onlyTotfa() {
        QList<ZipEntry> one = setEntries("", "11306", false);
        one[0].name = "TOTFA.10";
        zip(one);
        QVERIFY(probe());
        QCOMPARE(m_kind, ClaimKind::Set10);
        QCOMPARE(m_month, QByteArray("11306"));
    }

    // The first XML file that passes the header probe wins; one that fails is passed over,
    // whatever the listing order. *.XML in any case; other extensions are not probed.
    void xmlClaims() {
        zip({entry("a.xml", kNotAClaim), entry("sub/b.XmL", xmlClaim("11307")),
             entry("c.xml.txt", xmlClaim("11308"))});
        QVERIFY(probe());
        QCOMPARE(m_kind, ClaimKind::Xml);
        QCOMPARE(m_xml, temp() + u"b.XmL"_s);
        QCOMPARE(m_month, QByteArray("11307"));
    }

    void firstPassingInListingOrder() {
        const QMap<QString, QByteArray> months{
            {u"x.xml"_s, "11301"}, {u"y.xml"_s, "11302"}, {u"z.xml"_s, "11303"}};
        QList<ZipEntry> entries;
        for (auto it = months.begin(); it != months.end(); ++it)
            entries << entry(it.key().toUtf8(), xmlClaim(it.value()));
        zip(entries);
        QVERIFY(probe());
        // Unsorted order depends on the file system, so the expected file is taken from the same
        // kind of listing instead of being fixed; its name then gives the month through the map.
        const QString first = QDir(temp()).entryList(QDir::Files, QDir::Unsorted).first();
        QCOMPARE(m_xml, temp() + first);
        QCOMPARE(m_month, months.value(first));
    }

    // Nothing found: the kind is "10", no XML path, and the month untouched unless a failing
    // header probe changed it.
    void nothingFound_data() {
        QTest::addColumn<QByteArray>("content"); // raw file content, or "zip:" + what the zip holds
        QTest::newRow("missing") << QByteArray("-");
        QTest::newRow("empty file") << QByteArray("");
        QTest::newRow("text file named .zip") << QByteArray("hello\r\n");
        QTest::newRow("other files only") << QByteArray("zip:other");
        QTest::newRow("every entry encrypted") << QByteArray("zip:encrypted");
        QTest::newRow("XML that is no claim") << QByteArray("zip:notaclaim");
    }
    void nothingFound() {
        QFETCH(QByteArray, content);
        if (content == "zip:other") {
            zip({entry("readme.txt", "x"), entry("totfa.10.bak", "x")});
        } else if (content == "zip:encrypted") {
            QList<ZipEntry> set = setEntries("", "11301");
            // Both encryption methods are covered: totfa.10 and ordfa.10 get AES, dtlfa.10 is
            // changed to PKWARE. The names would fit a set, but nothing can be unpacked.
            for (ZipEntry& e : set)
                e.encryption = ZipEntry::Encryption::Aes256;
            set[1].encryption = ZipEntry::Encryption::Pkware;
            zip(set);
        } else if (content == "zip:notaclaim") {
            zip({entry("a.xml", kNotAClaim)});
        } else if (content != "-") {
            QVERIFY(writeAll(archive(), content));
        }
        // A missing or broken archive ends in false, without an exception or a message box. The
        // kind is Set10 here as well, so the return value has to be checked before the kind is
        // used.
        QVERIFY(!probe());
        QCOMPARE(m_kind, ClaimKind::Set10);
        QCOMPARE(m_xml, QString());
        if (content != "zip:notaclaim") QCOMPARE(m_month, QByteArray("keep"));
        QVERIFY(QFileInfo(temp()).isDir()); // reset even so
        QVERIFY(m_host.boxes.isEmpty());
        QCOMPARE(m_host.busyDepth, 0);
    }

    // The reset empties temp before the extraction: a set left from before is not found again.
    void leftoversGone() {
        QVERIFY(QDir().mkpath(temp() + u"old"_s));
        // Had these files survived, the old set would win over the XML claim and give Set10 with
        // 11212.
        for (const ZipEntry& e : setEntries("", "11212"))
            QVERIFY(writeAll(temp() + QString::fromUtf8(e.name), e.data));
        zip({entry("claim.xml", xmlClaim("11301"))});
        QVERIFY(probe());
        QCOMPARE(m_kind, ClaimKind::Xml);
        QCOMPARE(QDir(temp()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                 QStringList{u"claim.xml"_s});
    }

    // Hostile names land in temp or nowhere; nothing is written beside it.
    void hostileNamesStayInTemp() {
        // From temp, ../../ leads to the folder that holds claims.zip, so an escaped totfa.10
        // would show in the second listing below. The entries .. and ../ leave no file name and
        // write nothing.
        QList<ZipEntry> entries = setEntries("../../", "11301");
        for (const char* n : {"/abs/x.xml", "a\\..\\..\\y.XML", "..", "../"}) {
            ZipEntry e = entry(n, "x");
            e.raw = true;
            entries << e;
        }
        zip(entries);
        QVERIFY(probe());
        QCOMPARE(QDir(m_program).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{u"temp"_s});
        QCOMPARE(QDir(m_program + u".."_s).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                 (QStringList{u"claims.zip"_s, u"program"_s}));
        QVERIFY(QFileInfo::exists(temp() + u"x.xml"_s));
        QVERIFY(QFileInfo::exists(temp() + u"y.XML"_s));
    }

    // The search's probe reads the entries in place, with the answer of extracting everything,
    // and leaves temp as it is.
    void searchProbeAgrees_data() {
        QTest::addColumn<QList<ZipEntry>>("entries");
        QList<ZipEntry> damagedSet = setEntries("a/", "11310");
        // The flag serves twice: it keeps the bytes findable in the archive, and it tells
        // searchProbeAgrees to damage this row's first entry.
        damagedSet[0].stored = true;
        QTest::newRow("set in a folder") << setEntries("deep/", "11311");
        QTest::newRow("set and XML") << (QList<ZipEntry>{entry("c.xml", xmlClaim("11312"))} +
                                         setEntries("", "11313"));
        QTest::newRow("XML claim after one that is none")
            << QList<ZipEntry>{entry("a.XML", kNotAClaim), entry("b/c.xml", xmlClaim("11314"))};
        // Both entries flatten to totfa.10; reading in place must pick the later one, as unpacking
        // does by overwriting.
        QTest::newRow("later totfa.10 of a name wins")
            << (setEntries("x/", "11315", false) + setEntries("y/", "11316", false));
        QTest::newRow("later XML of a name wins")
            << QList<ZipEntry>{entry("x/c.xml", xmlClaim("11319")), entry("y/C.XML", kNotAClaim)};
        QTest::newRow("only the set's other files")
            << QList<ZipEntry>{entry("dtlfa.10", "d"), entry("ordfa.10", "o")};
        QTest::newRow("no claim names") << QList<ZipEntry>{entry("notes.txt", "n"), entry("xml/", "")};
        QTest::newRow("XML in a name's middle") << QList<ZipEntry>{entry("a.xml.bak", xmlClaim("11317"))};
        QTest::newRow("damaged totfa.10 and an XML claim")
            << (damagedSet + QList<ZipEntry>{entry("c.xml", xmlClaim("11318"))});
        QTest::newRow("short totfa.10") << QList<ZipEntry>{entry("totfa.10", "0123456789ABCD")};
    }
    void searchProbeAgrees() {
        QFETCH(QList<ZipEntry>, entries);
        zip(entries);
        if (entries[0].stored) QVERIFY(test::damageFile(archive(), entries[0].data.mid(0, 20)));
        const bool whole = probe();
        const QByteArray wholeMonth = m_month;
        // Placed after the full probe, whose reset would have cleared it. If the search probe
        // emptied or filled temp, the two listings would differ.
        QVERIFY(writeAll(temp() + u"marker"_s, "m"));
        const QStringList inTemp = QDir(temp()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
        QByteArray month = "keep";
        qint64 xmlRead = 0;
        QCOMPARE(ProbeArchiveForSearch(archive(), month, &xmlRead), whole);
        // Without a find the months need not agree, since a failing header probe may have changed
        // one.
        if (whole) QCOMPARE(month, wholeMonth);
        QCOMPARE(QDir(temp()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), inTemp);
    }

    // An entry far larger than its header is neither extracted nor read whole: the probe reads at
    // most its bound of it, and the window's messages run while it reads.
    void searchProbeReadsLargeEntriesOnlyInPart_data() {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<bool>("found");
        // 64 MiB of spaces pack into an archive of under 1 MiB, as the test checks, so the size
        // shows only when the entry is unpacked.
        const QByteArray filler(64 * 1024 * 1024, ' ');
        QByteArray claim = xmlClaim("11320");
        // </tdata> is 8 characters long, so the filler goes in right behind the header and the
        // month stays near the start.
        QTest::newRow("XML claim") << QByteArray("big.xml")
                                   << (claim.insert(claim.indexOf("</tdata>") + 8, filler)) << true;
        // tdata is opened but not closed, so the probe must give up at its bound instead of
        // searching through all the filler.
        QTest::newRow("XML without its header")
            << QByteArray("big.xml") << (kNotAClaim.left(40) + "<tdata>" + filler) << false;
        QByteArray set = setEntries("", "11321", false)[0].data;
        QTest::newRow("totfa.10") << QByteArray("totfa.10") << (set + filler) << true;
    }
    void searchProbeReadsLargeEntriesOnlyInPart() {
        QFETCH(QByteArray, name);
        QFETCH(QByteArray, data);
        QFETCH(bool, found);
        zip({entry(name, data)});
        QVERIFY(QFileInfo(archive()).size() < 1024 * 1024);
        QByteArray month;
        qint64 xmlRead = 0;
        int between = 0;
        QCOMPARE(ProbeArchiveForSearch(archive(), month, &xmlRead, [&between] { ++between; }), found);
        if (found) QCOMPARE(month, name == "totfa.10" ? QByteArray("11321") : QByteArray("11320"));
        QVERIFY2(xmlRead <= kProbeBound + 1, qPrintable(QString::number(xmlRead)));
        QVERIFY(between > 0);
        // init makes no temp folder and ProbeArchive is not called here, so a temp folder could
        // come from the search probe alone.
        QVERIFY(!QFileInfo::exists(temp()));
    }
};

QTEST_GUILESS_MAIN(tst_ZipProbe)
#include "tst_zipprobe.moc"

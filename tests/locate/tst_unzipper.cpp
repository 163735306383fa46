/*
 * Runs Unzipper on real zip files in a temporary folder and checks what reaches the disk. A test
 * builds its archive with zip(), unpacks it with extract() and compares the sorted listing from
 * tree() with the names it expects. The archive lies beside the base folder, so a listing of their
 * common root also shows files that landed outside the base. Archives that cannot be opened and
 * base folders that cannot be made must end in an Error, while single unreadable entries are
 * passed over.
 */
#include "core/errors.h"
#include "core/text.h"
#include "locate/unzipper.h"
#include "tests/support/testutil.h"
#include "tests/support/zipwriter.h"

#include <QDirIterator>
#include <QTemporaryDir>
#include <QtTest>

using namespace taly;
using namespace Qt::StringLiterals;
using taly::test::readAll;
using taly::test::writeAll;
using taly::test::ZipEntry;

namespace {

// Every path under root, relative, sorted; folders end with "/".
QStringList tree(const QString& root) {
    QStringList r;
    // Hidden and System are asked for so that dot files and dangling links show up too; a check
    // that nothing else was written would otherwise miss them.
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo& f = it.fileInfo();
        r << QDir(root).relativeFilePath(f.filePath()) +
                 (f.isDir() && !f.isSymLink() ? QStringLiteral("/") : QString());
    }
    // QDirIterator promises no order. The sort goes by code unit, so capitals come first:
    // TOTFA.10, then claim.XML. The expected lists must follow that.
    r.sort();
    return r;
}

ZipEntry entry(const QByteArray& name, const QByteArray& data = "data") {
    ZipEntry e;
    e.name = name;
    e.data = data;
    return e;
}

} // namespace

class tst_Unzipper : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    QString m_root; // a fresh folder per test: archive.zip beside the base folder "base"

    QString archive() const { return m_root + QStringLiteral("/archive.zip"); }
    QString base() const { return m_root + QStringLiteral("/base/"); }
    void zip(const QList<ZipEntry>& entries) {
        QString error;
        QVERIFY2(test::writeZip(archive(), entries, &error), qPrintable(error));
    }
    // The result counts entries written, not files left: two entries of one name count twice. An
    // Error from open or extract passes through to the test.
    int extract(const QString& mask = QStringLiteral("*.*")) {
        Unzipper z;
        z.open(archive());
        const int n = z.extract(base(), mask);
        z.close();
        return n;
    }

  private Q_SLOTS:
    void init() {
        // QtTest calls init before every data row as well, so the static counter gives the rows of
        // one test separate roots.
        static int n = 0;
        m_root = m_dir.filePath(QString::number(++n));
        QVERIFY(QDir().mkpath(m_root + QStringLiteral("/base")));
    }

    void openRefuses_data() {
        QTest::addColumn<QByteArray>("content"); // "-" missing, "/" a folder
        QTest::addColumn<QByteArray>("message");
        QTest::newRow("missing") << QByteArray("-") << text::big5("找不到壓縮檔:");
        QTest::newRow("empty") << QByteArray("") << text::big5("壓縮檔是空的:");
        QTest::newRow("text file") << QByteArray("totfa.10 is not in here\r\n")
                                   << text::big5("不是zip壓縮檔:");
        QTest::newRow("folder") << QByteArray("/") << text::big5("不是zip壓縮檔,而是資料夾:");
        QTest::newRow("cut short") << QByteArray("cut") << text::big5("不是zip壓縮檔:");
    }
    void openRefuses() {
        QFETCH(QByteArray, content);
        QFETCH(QByteArray, message);
        if (content == "/") {
            QVERIFY(QDir().mkpath(archive()));
        } else if (content == "cut") {
            zip({entry("totfa.10", QByteArray(5000, 'x'))});
            const QByteArray whole = readAll(archive());
            // The end record of a zip without a comment takes 22 bytes, so cutting 30 removes it
            // whole along with the tail of the directory.
            QVERIFY(writeAll(archive(), whole.left(whole.size() - 30))); // the directory's end is gone
        } else if (content != "-") {
            QVERIFY(writeAll(archive(), content));
        }
        Unzipper z;
        try {
            z.open(archive());
            QFAIL("opened");
        } catch (const Error& e) {
            QCOMPARE(e.message(), message + archive().toUtf8());
        }
        // A refused open must leave the object closed, and extracting from it must throw instead
        // of returning 0.
        QVERIFY(!z.isOpen());
        QVERIFY_THROWS_EXCEPTION(Error, z.extract(base(), QStringLiteral("*.*")));
    }

    // Folder parts go, folder entries are not created, a later entry of a name wins.
    void flattens() {
        ZipEntry folder = entry("set/");
        folder.folder = true;
        ZipEntry backslashed = entry("win\\sub\\ordfa.10", "ord");
        backslashed.raw = true;
        zip({folder, entry("set/deep/totfa.10", "first"), entry("dtlfa.10", "dtl"), backslashed,
             entry("other/totfa.10", "second")});
        // Four file entries are written but three files remain: both totfa.10 entries go to
        // base/totfa.10, and the second replaces the first.
        QCOMPARE(extract(), 4);
        QCOMPARE(tree(base()), QStringList({u"dtlfa.10"_s, u"ordfa.10"_s, u"totfa.10"_s}));
        QCOMPARE(readAll(base() + u"totfa.10"_s), QByteArray("second"));
        QCOMPARE(readAll(base() + u"ordfa.10"_s), QByteArray("ord"));
    }

    // Whatever the names say, every file lands directly in the base folder or not at all.
    void hostileNames() {
        QList<ZipEntry> entries;
        for (const char* n :
             {"../x1", "../../x2", "/abs/x3", "a/../../x4", "..", ".", "a/..", "a/.", "...", "C:x5", "d:\\x6",
              "a\\..\\..\\x7", "\\\\server\\share\\x8", "nul\x01name", "a/b/"}) {
            // The content is the entry's own name, so a file found in base tells which entry it
            // came from.
            ZipEntry e = entry(n, n);
            e.raw = true;
            entries << e;
        }
        zip(entries);
        extract();
        // What counts is the part after the last slash or backslash: d:\x6 gives x6, while C:x5
        // has no separator to cut at and is not written. The listing starts at m_root, so a file
        // one level above base would show.
        QCOMPARE(tree(m_root),
                 QStringList({u"archive.zip"_s, u"base/"_s, u"base/x1"_s, u"base/x2"_s, u"base/x3"_s,
                              u"base/x4"_s, u"base/x6"_s, u"base/x7"_s, u"base/x8"_s}));
        QCOMPARE(readAll(base() + u"x7"_s), QByteArray("a\\..\\..\\x7"));
        QVERIFY(!QFileInfo::exists(QStringLiteral("/abs/x3")));
    }

    // An entry left in the base folder as a link is replaced, never written through.
    void linkInBaseIsReplaced() {
        QVERIFY(QDir().mkpath(m_root + u"/outside"_s));
        QVERIFY(writeAll(m_root + u"/outside/target"_s, "keep"));
        QVERIFY(QFile::link(m_root + u"/outside/target"_s, base() + u"totfa.10"_s));
        zip({entry("totfa.10", "new")});
        QCOMPARE(extract(), 1);
        QCOMPARE(readAll(m_root + u"/outside/target"_s), QByteArray("keep"));
        QVERIFY(!QFileInfo(base() + u"totfa.10"_s).isSymLink());
        QCOMPARE(readAll(base() + u"totfa.10"_s), QByteArray("new"));
    }

    // Encrypted, damaged and unknown-method entries are passed over; no half file stays, and
    // an earlier file of the same name survives a damaged later one.
    void unreadableEntriesSkipped() {
        ZipEntry aes = entry("aes.10", "secret aes");
        aes.encryption = ZipEntry::Encryption::Aes256;
        ZipEntry pkware = entry("pkware.10", "secret pkware");
        pkware.encryption = ZipEntry::Encryption::Pkware;
        // Stored without compression, the marker stands as it is in the archive, where damageFile
        // can find it. The name flattens to totfa.10 like the good entry before it, so writing
        // straight over that file would lose the good content.
        ZipEntry damaged = entry("b/totfa.10", QByteArray("DAMAGE-ME-") + QByteArray(70000, 'z'));
        damaged.stored = true;
        ZipEntry unknown = entry("method.10", "UNKNOWN-METHOD");
        unknown.stored = true;
        zip({entry("a/totfa.10", "good"), aes, pkware, damaged, unknown, entry("dtlfa.10", "dtl")});
        QVERIFY(test::damageFile(archive(), "DAMAGE-ME-"));
        QVERIFY(test::patchMethod(archive(), "method.10", 98)); // PPMd: libzip cannot read it

        QCOMPARE(extract(), 2);
        QCOMPARE(tree(base()), QStringList({u"dtlfa.10"_s, u"totfa.10"_s}));
        QCOMPARE(readAll(base() + u"totfa.10"_s), QByteArray("good"));
    }

    void mask_data() {
        QTest::addColumn<QString>("mask");
        QTest::addColumn<QStringList>("extracted");
        const QList<QByteArray> names = {"TOTFA.10",  "b/dtlfa.10", "ordfa.10.bak",
                                         "claim.XML", "readme",     "x.10x"};
        QTest::newRow("*.*: everything, also without a dot")
            << u"*.*"_s
            << QStringList({u"TOTFA.10"_s, u"claim.XML"_s, u"dtlfa.10"_s, u"ordfa.10.bak"_s, u"readme"_s,
                            u"x.10x"_s});
        // The mask must fit the whole name: ordfa.10.bak and x.10x contain .10 but do not end with
        // it.
        QTest::newRow("*.10") << u"*.10"_s << QStringList({u"TOTFA.10"_s, u"dtlfa.10"_s});
        QTest::newRow("letters in either case") << u"*.xml"_s << QStringList({u"claim.XML"_s});
        // b/dtlfa.10 fits because the mask is held against the name without its folder; ? stands
        // for the single letter d.
        QTest::newRow("?") << u"?tlfa.*"_s << QStringList({u"dtlfa.10"_s});
    }
    void mask() {
        QFETCH(QString, mask);
        QFETCH(QStringList, extracted);
        QList<ZipEntry> entries;
        for (const char* n : {"TOTFA.10", "b/dtlfa.10", "ordfa.10.bak", "claim.XML", "readme", "x.10x"})
            entries << entry(n);
        zip(entries);
        extract(mask);
        QCOMPARE(tree(base()), extracted);
    }

    // Names from Windows machines in Taiwan are Big5 without the UTF-8 flag.
    void entryNameEncodings() {
        ZipEntry big5 = entry(text::big5("申報/總表.XML"));
        big5.raw = true;
        zip({big5, entry("醫令.10")});
        extract();
        QCOMPARE(tree(base()), QStringList({u"總表.XML"_s, u"醫令.10"_s}));
    }

    void baseFolder() {
        zip({entry("totfa.10")});
        Unzipper z;
        z.open(archive());
        QCOMPARE(z.extract(m_root + u"/new/deeper/"_s, QStringLiteral("*.*")), 1); // created when missing
        QVERIFY(QFileInfo::exists(m_root + u"/new/deeper/totfa.10"_s));
        // A folder cannot be made below a regular file, so extract has to throw; a count of 0
        // would look like an archive with no matching entry.
        QVERIFY(writeAll(m_root + u"/file"_s, "x"));
        QVERIFY_THROWS_EXCEPTION(Error, z.extract(m_root + u"/file/sub/"_s, QStringLiteral("*.*")));
    }
};

QTEST_GUILESS_MAIN(tst_Unzipper)
#include "tst_unzipper.moc"

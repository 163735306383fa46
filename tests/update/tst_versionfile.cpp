// The version file as the publishing tool writes it from an executable's version record (this
// test carries the program's record, 1.0.0.565), read back as the version check reads it; and
// the comparison of two files' versions.
#include "tests/support/testutil.h"
#include "update/fileversions.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QtTest>

using namespace taly;
using namespace taly::test;

// Registers the struct with Qt's meta-type system, so that addColumn and QFETCH can carry it
// through the table.
Q_DECLARE_METATYPE(taly::FileVersionNumbers)

class tst_VersionFile : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;

  private Q_SLOTS:
    void roundTrip() {
        const QString self = QCoreApplication::applicationFilePath();
        QCOMPARE(ReadFileVersion(self), (FileVersionNumbers{1, 0, 0, 565}));
        const auto bytes = versionFileOf(self);
        // versionFileOf gives an empty result for a file without a record; this has to be ruled
        // out before *bytes is read.
        QVERIFY(bytes);
        QCOMPARE(bytes->size(), 512);
        const QString file = m_dir.filePath(QStringLiteral("TALYnew.INI"));
        QVERIFY(writeAll(file, *bytes));
        QCOMPARE(ReadVersionFile(file), (FileVersionNumbers{1, 0, 0, 565}));
        // A file without a record announces nothing.
        QVERIFY(!versionFileOf(file));
    }

    void compareFiles() {
        const QString self = QCoreApplication::applicationFilePath();
        const QString none = m_dir.filePath(QStringLiteral("no record"));
        QVERIFY(writeAll(none, "no version here"));
        // A file with a record ranks above one without, whichever way round they are passed; two
        // files without one are equal, and a missing file counts as such.
        QCOMPARE(CompareFileVersions(self, none), 1);
        QCOMPARE(CompareFileVersions(none, self), -1);
        QCOMPARE(CompareFileVersions(self, self), 0);
        QCOMPARE(CompareFileVersions(none, m_dir.filePath(QStringLiteral("missing"))), 0);
    }

    void compare_data() {
        QTest::addColumn<FileVersionNumbers>("a");
        QTest::addColumn<FileVersionNumbers>("b");
        QTest::addColumn<int>("result");
        QTest::newRow("equal") << FileVersionNumbers{1, 2, 3, 4} << FileVersionNumbers{1, 2, 3, 4} << 0;
        QTest::newRow("major first") << FileVersionNumbers{2, 0, 0, 0} << FileVersionNumbers{1, 9, 9, 9} << 1;
        // The third number decides before the fourth is looked at: 0 against 1 outweighs 565
        // against 0.
        QTest::newRow("release before build")
            << FileVersionNumbers{1, 0, 0, 565} << FileVersionNumbers{1, 0, 1, 0} << -1;
        // Read as unsigned, -1 would be the largest number and the result 1.
        QTest::newRow("signed") << FileVersionNumbers{1, 0, 0, -1} << FileVersionNumbers{1, 0, 0, 0} << -1;
    }
    void compare() {
        QFETCH(FileVersionNumbers, a);
        QFETCH(FileVersionNumbers, b);
        QFETCH(int, result);
        QCOMPARE(compareVersions(a, b), result);
        // Swapping the arguments must turn the sign, so the -1 rows also test the result 1, and an
        // equal pair stays 0.
        QCOMPARE(compareVersions(b, a), -result);
    }
};

QTEST_GUILESS_MAIN(tst_VersionFile)
#include "tst_versionfile.moc"

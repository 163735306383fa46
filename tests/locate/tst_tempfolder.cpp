#include "locate/session.h"
#include "locate/tempfolder.h"
#include "tests/support/testutil.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

using namespace taly;
using namespace Qt::StringLiterals;
using taly::test::readAll;
using taly::test::writeAll;

class tst_TempFolder : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    QString m_root;

    // A folder outside the one being cleared, reached only through links.
    QString outside() const { return m_root + u"/outside"_s; }

  private Q_SLOTS:
    void init() {
        static int n = 0;
        m_root = m_dir.filePath(QString::number(++n));
        QVERIFY(QDir().mkpath(outside() + u"/sub"_s));
        QVERIFY(writeAll(outside() + u"/keep.10"_s, "keep"));
        QVERIFY(writeAll(outside() + u"/sub/keep2"_s, "keep"));
    }

    // Everything inside goes, at any depth, hidden files too; what links point at stays.
    void clearsTreeButNotLinkTargets() {
        const QString f = m_root + u"/temp"_s;
        QVERIFY(QDir().mkpath(f + u"/a/b/c"_s));
        QVERIFY(writeAll(f + u"/a/b/c/totfa.10"_s, "x"));
        QVERIFY(writeAll(f + u"/.hidden"_s, "x"));
        QVERIFY(QFile::link(outside(), f + u"/a/folderlink"_s));
        QVERIFY(QFile::link(outside() + u"/keep.10"_s, f + u"/filelink"_s));
        QVERIFY(QFile::link(m_root + u"/nowhere"_s, f + u"/dangling"_s));
        QFile::setPermissions(f + u"/a/b/c/totfa.10"_s, QFileDevice::ReadOwner); // read-only goes too

        QVERIFY(ClearFolder(f));
        QVERIFY(!QFileInfo::exists(f));
        QCOMPARE(readAll(outside() + u"/keep.10"_s), QByteArray("keep"));
        QCOMPARE(readAll(outside() + u"/sub/keep2"_s), QByteArray("keep"));
    }

    // The folder itself a link: the link goes, the folder it points at keeps its contents.
    void pathIsALink() {
        QVERIFY(QFile::link(outside(), m_root + u"/temp"_s));
        QVERIFY(ClearFolder(m_root + u"/temp"_s));
        QVERIFY(!QFileInfo(m_root + u"/temp"_s).isSymLink());
        QCOMPARE(readAll(outside() + u"/sub/keep2"_s), QByteArray("keep"));
    }

    void nothingThere() { QVERIFY(!ClearFolder(m_root + u"/none"_s)); }

    // The reset leaves an empty folder, whatever was in the way: an old tree, nothing, a file.
    void reset_data() {
        QTest::addColumn<QString>("before"); // "tree", "none", "file"
        QTest::newRow("old tree") << u"tree"_s;
        QTest::newRow("no folder") << u"none"_s;
        QTest::newRow("a file named temp") << u"file"_s;
    }
    void reset() {
        QFETCH(QString, before);
        const QString program = m_root + u"/prog/"_s;
        QVERIFY(QDir().mkpath(program));
        if (before == u"tree") {
            QVERIFY(QDir().mkpath(program + u"temp/x"_s));
            QVERIFY(writeAll(program + u"temp/x/ordfa.10"_s, "x"));
            QVERIFY(QFile::link(outside(), program + u"temp/link"_s));
        } else if (before == u"file") {
            QVERIFY(writeAll(program + u"temp"_s, "x"));
        }
        Session session;
        session.programFolder = program;
        ResetTempFolder(session);
        QVERIFY(QFileInfo(program + u"temp"_s).isDir());
        QVERIFY(QDir(program + u"temp"_s)
                    .isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot));
        QCOMPARE(readAll(outside() + u"/keep.10"_s), QByteArray("keep"));
    }
};

QTEST_GUILESS_MAIN(tst_TempFolder)
#include "tst_tempfolder.moc"

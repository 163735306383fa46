/*
 * Checks that only regular files, reached directly or through a link, are recognized and opened.
 * initTestCase lays out one object of each kind in a shared folder, opens_data names them by path,
 * and opens() tries each path with isRegularFile and then with openRegularFile in two modes.
 */
#include "platform/regularfile.h"
#include "tests/support/hostile.h"
#include "tests/support/testutil.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace taly;
using namespace Qt::StringLiterals;

// Only a regular file, or a link that ends at one, is opened; nothing else holds the caller.
class tst_RegularFile : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;

  private Q_SLOTS:
    void initTestCase() {
        const QString d = m_dir.path() + u'/';
        QVERIFY(test::writeAll(d + u"file"_s, "data"));
        QVERIFY(test::makeFifo(d + u"fifo"_s));
        QVERIFY(QDir().mkpath(d + u"folder"_s));
        QVERIFY(QFile::link(d + u"file"_s, d + u"link to file"_s));
        QVERIFY(QFile::link(d + u"fifo"_s, d + u"link to fifo"_s));
        // The target is never created; the "missing" row uses the same path.
        QVERIFY(QFile::link(d + u"none"_s, d + u"dangling"_s));
    }

    void opens_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("regular");
        const QString d = m_dir.path() + u'/';
        QTest::newRow("regular file") << d + u"file"_s << true;
        QTest::newRow("link to a regular file") << d + u"link to file"_s << true;
        QTest::newRow("FIFO") << d + u"fifo"_s << false;
        QTest::newRow("link to a FIFO") << d + u"link to fifo"_s << false;
        QTest::newRow("folder") << d + u"folder"_s << false;
        QTest::newRow("missing") << d + u"none"_s << false;
        QTest::newRow("dangling link") << d + u"dangling"_s << false;
        QTest::newRow("device") << u"/dev/zero"_s << false;
        QTest::newRow("empty name") << QString() << false;
    }
    void opens() {
        QFETCH(QString, path);
        QFETCH(bool, regular);
        QCOMPARE(platform::isRegularFile(path), regular);
        // Set up before the opens, as opening a FIFO can block until its other end is opened.
        test::FifoUnblocker unblocker(m_dir.path() + u"/fifo"_s);
        // ReadWrite matters for the missing paths: a plain QFile open in that mode would create
        // the file.
        for (const QIODevice::OpenMode mode : {QIODevice::ReadOnly, QIODevice::ReadWrite}) {
            QFile f(path);
            QCOMPARE(platform::openRegularFile(f, mode), regular);
            QCOMPARE(f.isOpen(), regular);
            if (regular) QCOMPARE(f.readAll(), QByteArray("data")); // an ordinary, blocking file again
        }
        // Fails if an open had to be freed from the FIFO instead of returning by itself.
        QVERIFY(!unblocker.needed());
    }
};

QTEST_GUILESS_MAIN(tst_RegularFile)
#include "tst_regularfile.moc"

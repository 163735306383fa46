// How messages show a path: one form for every layer, Big5 where it can be, one substitute for
// each character that Big5 cannot hold.
#include "core/defaults.h"
#include "core/errors.h"
#include "core/settings.h"
#include "core/text.h"
#include "locate/unzipper.h"

#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace taly;
using namespace Qt::StringLiterals;

class tst_PathMessage : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void shown_data();
    void shown();
    void sameInEveryLayer_data();
    void sameInEveryLayer();
    void settingsInUseAtFirstStart();
};

void tst_PathMessage::shown_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("shown");
    QTest::newRow("ASCII") << u"/tmp/a b/TALY.ini"_s << QByteArray("/tmp/a b/TALY.ini");
    QTest::newRow("Traditional Chinese")
        << QString::fromUtf8("/tmp/申報資料/11403.zip") << text::big5("/tmp/申報資料/11403.zip");
    QTest::newRow("accented letter") << QString::fromUtf8("/tmp/café/TALY.ini")
                                     << QByteArray("/tmp/caf?/TALY.ini");
    QTest::newRow("simplified only") << QString::fromUtf8("/tmp/这书/申報.xml")
                                     << text::big5("/tmp/?"
                                                   "?/申報.xml");
    QTest::newRow("beyond the first plane, one substitute")
        << QString::fromUtf8("/tmp/a\U0001F600b") << QByteArray("/tmp/a?b");
    QTest::newRow("lone surrogate") << (u"/tmp/x"_s + QChar(0xD800) + u"y"_s) << QByteArray("/tmp/x?y");
    QTest::newRow("decomposed accent") << QString::fromUtf8("/tmp/cafe\u0301") << QByteArray("/tmp/cafe?");
    QTest::newRow("empty") << QString() << QByteArray();
}

void tst_PathMessage::shown() {
    QFETCH(QString, path);
    QFETCH(QByteArray, shown);
    QCOMPARE(text::pathForMessage(path), shown);
}

void tst_PathMessage::sameInEveryLayer_data() {
    QTest::addColumn<QString>("name");
    QTest::newRow("accented") << QString::fromUtf8("café");
    QTest::newRow("Chinese and simplified") << QString::fromUtf8("申報这");
}

// The settings file's write error and the unzipper's refusal of an archive show the same path
// the same way.
void tst_PathMessage::sameInEveryLayer() {
    QFETCH(QString, name);
    QTemporaryDir dir;
    const QString folder = dir.filePath(name);
    QVERIFY(QDir().mkpath(folder));
    const QByteArray shownFolder = text::pathForMessage(folder);
    QVERIFY(shownFolder.contains('?'));

    QCOMPARE(settingsWriteError(folder + u"/TALY.ini"_s), "Unable to write to " + shownFolder + "/TALY.ini");

    Unzipper z;
    try {
        z.open(folder + u"/a.zip"_s);
        QFAIL("opened a missing archive");
    } catch (const Error& e) {
        QCOMPARE(e.message(), text::big5("找不到壓縮檔:") + shownFolder + "/a.zip");
    }
}

// The first start's default settings cannot be written while another run holds the settings
// file's lock: the message names the file and says why in Chinese.
void tst_PathMessage::settingsInUseAtFirstStart() {
    QTemporaryDir dir;
    const QString folder = dir.filePath(QString::fromUtf8("café"));
    QVERIFY(QDir().mkpath(folder));
    const auto wait = IniFile::lockWait();
    IniFile::setLockWait(std::chrono::milliseconds(100));
    QLockFile other(folder + u"/.TALY.ini.lock"_s);
    QVERIFY(other.tryLock(0));
    try {
        writeDefaultSettingsIfMissing(folder + u'/');
        QFAIL("written while locked");
    } catch (const Error& e) {
        QCOMPARE(e.message(), "Cannot create file \"" + text::pathForMessage(folder) + "/TALY.ini\". " +
                                  text::big5("設定檔正由另一個執行中的本程式使用。"));
    }
    IniFile::setLockWait(wait);
    QVERIFY(!QFile::exists(folder + u"/TALY.ini"_s));
}

QTEST_GUILESS_MAIN(tst_PathMessage)
#include "tst_pathmessage.moc"

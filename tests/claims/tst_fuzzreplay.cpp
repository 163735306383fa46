#include "fuzz/targets.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QtTest>

// Runs every fuzz target's body over the inputs that fuzzing saved, so what it once found stays
// found in the normal build. A body aborts when a property fails.
class tst_FuzzReplay : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void corpus_data();
    void corpus();
};

using Body = int (*)(const std::uint8_t*, std::size_t);
Q_DECLARE_METATYPE(Body)

void tst_FuzzReplay::corpus_data() {
    QTest::addColumn<Body>("body");
    QTest::addColumn<QString>("folder");
    const QString root = QStringLiteral(TALY_FUZZ_CORPUS);
    QTest::newRow("xmltokenizer") << Body(&taly::fuzz::xmlTokenizer)
                                  << root + QStringLiteral("/xmltokenizer");
    QTest::newRow("xmlclaim") << Body(&taly::fuzz::xmlClaim) << root + QStringLiteral("/xmlclaim");
    QTest::newRow("claimset10") << Body(&taly::fuzz::claimSet10) << root + QStringLiteral("/claimset10");
    QTest::newRow("settings") << Body(&taly::fuzz::settingsFile) << root + QStringLiteral("/settings");
    QTest::newRow("unzipper") << Body(&taly::fuzz::unzipper) << root + QStringLiteral("/unzipper");
}

void tst_FuzzReplay::corpus() {
    QFETCH(Body, body);
    QFETCH(QString, folder);
    QStringList files = QDir(folder).entryList(QDir::Files, QDir::Name);
    QVERIFY2(!files.isEmpty(), qPrintable(QStringLiteral("no corpus in ") + folder));
    // Inputs no corpus holds: nothing at all, and one byte.
    body(nullptr, 0);
    const std::uint8_t one = 1;
    body(&one, 1);
    for (const QString& name : files) {
        QFile f(QDir(folder).filePath(name));
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        body(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
             static_cast<std::size_t>(bytes.size()));
    }
    qInfo("%lld inputs", static_cast<long long>(files.size()));
}

QTEST_GUILESS_MAIN(tst_FuzzReplay)
#include "tst_fuzzreplay.moc"

// minisign signatures made by the real minisign tool, verified by the program; and the check of
// a download against its signature fetched from the local update server.
#include "tests/support/minisigner.h"
#include "tests/support/recordinghost.h"
#include "tests/support/testutil.h"
#include "tests/support/updateserver.h"
#include "update/download.h"
#include "update/signature.h"
#include "update/updateserver.h"
#include "update/verifieddownload.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace taly;
using namespace taly::test;

Q_DECLARE_METATYPE(taly::SignatureCheck)

namespace {

// 36 bytes of text and then 3000 times z, 3036 in all: the byte altered at index 100 and the cuts
// at 1000 and 2000 all fall in the run of z.
const QByteArray kPackage = QByteArray("PK\x03\x04 a package of the update server ") + QByteArray(3000, 'z');

QByteArray replaced(QByteArray b, const QByteArray& from, const QByteArray& to) {
    return b.replace(from, to);
}

} // namespace

// initTestCase makes both keys before Qt Test calls a _data function, so the tables can be filled
// with signatures made on the spot.
class tst_Signature : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    Minisigner m_key, m_otherKey;
    QString m_work;

    QString path(const char* name) const { return m_work + QLatin1String(name); }

  private Q_SLOTS:
    void initTestCase() {
        // A skip here skips the test functions of the whole class, so a machine without the tool
        // reports no failures.
        if (!Minisigner::available()) QSKIP("minisign (Debian package minisign) is not installed");
        QVERIFY(m_key.generate(m_dir.filePath(QStringLiteral("key"))));
        QVERIFY(m_otherKey.generate(m_dir.filePath(QStringLiteral("other"))));
        m_work = m_dir.filePath(QStringLiteral("work")) + QLatin1Char('/');
        QVERIFY(QDir().mkpath(m_work));
    }

    void verify_data() {
        QTest::addColumn<QByteArray>("file");      // the bytes checked as 7zip.zip
        QTest::addColumn<QByteArray>("signature"); // the .minisig; "-" for none
        QTest::addColumn<QByteArray>("key");       // "A" the test key, "B" the other, else as given
        QTest::addColumn<SignatureCheck>("result");

        // Signs data in a scratch file and returns the text of the signature. The scratch file is
        // not called 7zip.zip, so the name a row is checked for comes only from the comment passed
        // in. Calls reuse the same paths, hence the bytes are read back before the next one.
        auto sign = [&](const Minisigner& k, const QByteArray& data, const QByteArray& comment, bool legacy) {
            QFile::remove(path("signed"));
            writeAll(path("signed"), data);
            k.sign(path("signed"), comment, legacy, path("signed.sig"));
            return readAll(path("signed.sig"));
        };
        const QByteArray good = sign(m_key, kPackage, "file:7zip.zip", false);
        const QByteArray legacy = sign(m_key, kPackage, "file:7zip.zip", true);
        QVERIFY(good.split('\n').value(1).startsWith("RU"));   // "ED": prehashed
        QVERIFY(legacy.split('\n').value(1).startsWith("RW")); // "Ed": legacy
        // minisign's own comment: timestamp, file name and "hashed", separated by tabs.
        QFile::remove(path("7zip.zip"));
        writeAll(path("7zip.zip"), kPackage);
        // Here the file must bear its real name, as the tool copies the name into the comment it
        // makes up when none is given.
        QVERIFY(m_key.sign(path("7zip.zip"), QByteArray(), false));
        const QByteArray defaultComment = readAll(path("7zip.zip.minisig"));

        const QByteArray S = "A";
        QTest::newRow("prehashed") << kPackage << good << S << SignatureCheck::Valid;
        QTest::newRow("legacy") << kPackage << legacy << S << SignatureCheck::Valid;
        QTest::newRow("tool's comment") << kPackage << defaultComment << S << SignatureCheck::Valid;
        QTest::newRow("whole .pub text")
            << kPackage << good << "untrusted comment: minisign public key\n" + m_key.publicKey() + "\n"
            << SignatureCheck::Valid;
        QTest::newRow("comment among others")
            << kPackage << sign(m_key, kPackage, "release 1.0.0.566 file:7zip.zip\tfor clinics", false) << S
            << SignatureCheck::Valid;
        QTest::newRow("wrong key") << kPackage << good << QByteArray("B") << SignatureCheck::WrongKey;
        QTest::newRow("signed by another key")
            << kPackage << sign(m_otherKey, kPackage, "file:7zip.zip", false) << S
            << SignatureCheck::WrongKey;
        QByteArray altered = kPackage;
        altered[100] = 'y';
        QTest::newRow("altered file") << altered << good << S << SignatureCheck::BadSignature;
        QTest::newRow("altered file, legacy") << altered << legacy << S << SignatureCheck::BadSignature;
        QTest::newRow("cut file") << kPackage.left(2000) << good << S << SignatureCheck::BadSignature;
        // One space more at the end: the file signature still fits, but the second signature, over
        // the file signature and the trusted comment, does not.
        QTest::newRow("altered trusted comment")
            << kPackage << replaced(good, "trusted comment: file:7zip.zip", "trusted comment: file:7zip.zip ")
            << S << SignatureCheck::BadTrustedComment;
        QTest::newRow("comment of another signature") // a valid comment moved under another file signature
            << kPackage
            << replaced(good, "trusted comment: file:7zip.zip",
                        "trusted comment: " +
                            sign(m_key, kPackage, "file:7zip.zip x", false).split('\n').value(2).mid(17))
            << S << SignatureCheck::BadTrustedComment;
        const QByteArray other = "another program";
        // Both the bytes and the name are wrong here; the expected result fixes that the file
        // signature is judged before the name.
        QTest::newRow("another file's signature")
            << kPackage << sign(m_key, other, "file:TALYgauge.exe", false) << S
            << SignatureCheck::BadSignature;
        // Both signatures hold and only the name differs: this stops a genuine file from being
        // passed off as another one signed with the same key.
        QTest::newRow("signed for another name")
            << kPackage << sign(m_key, kPackage, "file:TALYgauge.exe", false) << S
            << SignatureCheck::WrongFile;
        // The first token has a tail and the second a letter in front, so a plain substring search
        // would accept the comment.
        QTest::newRow("name only as part of a token")
            << kPackage << sign(m_key, kPackage, "file:7zip.zip.old xfile:7zip.zip", false) << S
            << SignatureCheck::WrongFile;
        QTest::newRow("no name") << kPackage << sign(m_key, kPackage, "release", false) << S
                                 << SignatureCheck::WrongFile;
        const QList<QByteArray> lines = good.split('\n');
        QTest::newRow("truncated signature")
            << kPackage << lines.mid(0, 3).join('\n') << S << SignatureCheck::Malformed;
        // 40 characters are still whole base64 groups and decode to 30 bytes, short of the 74 a
        // signature line holds (2 algorithm, 8 key id, 64 signature), so the length has to be
        // checked.
        QTest::newRow("cut in the signature line")
            << kPackage << lines[0] + '\n' + lines[1].left(40) + '\n' + lines[2] + '\n' + lines[3] << S
            << SignatureCheck::Malformed;
        QTest::newRow("empty signature") << kPackage << QByteArray() << S << SignatureCheck::Malformed;
        QTest::newRow("missing signature") << kPackage << QByteArray("-") << S << SignatureCheck::Malformed;
        QTest::newRow("error page as signature")
            << kPackage << QByteArray(TestUpdateServer::kErrorPage) << S << SignatureCheck::Malformed;
        QTest::newRow("no public key") << kPackage << good << QByteArray() << SignatureCheck::NoPublicKey;
        // RWQ= decodes to just the two letters Ed: a right start with no key behind it. An empty
        // key has a result of its own, in the row above.
        QTest::newRow("not a public key")
            << kPackage << good << QByteArray("RWQ=") << SignatureCheck::BadPublicKey;
    }
    void verify() {
        QFETCH(QByteArray, file);
        QFETCH(QByteArray, signature);
        QFETCH(QByteArray, key);
        QFETCH(SignatureCheck, result);
        // Rows share these paths; a signature left by the row before would hide the missing one.
        QFile::remove(path("check.zip.minisig"));
        QVERIFY(writeAll(path("check.zip"), file));
        if (signature != "-") QVERIFY(writeAll(path("check.zip.minisig"), signature));
        const QByteArray k = key == "A" ? m_key.publicKey() : key == "B" ? m_otherKey.publicKey() : key;
        // The expected name is an argument of its own and differs from check.zip on disk, so it
        // cannot be taken from the path.
        const SignatureCheck got =
            VerifySignature(path("check.zip"), path("check.zip.minisig"), "7zip.zip", k);
        QVERIFY2(got == result, signatureCheckName(got));
    }

    // The check after a download: the signature comes from the server; a file that fails goes
    // with its signature; so does a transfer that was cut short.
    void verifyDownload_data() {
        QTest::addColumn<QByteArray>("served");    // the package as the server sends it; "cut" cuts it
        QTest::addColumn<QByteArray>("signature"); // "good", "bad", "none"
        QTest::addColumn<bool>("withKey");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QStringList>("boxes");
        QTest::newRow("good") << kPackage << QByteArray("good") << true << true << QStringList();
        QTest::newRow("bad signature") << kPackage << QByteArray("bad") << true << false << QStringList();
        QTest::newRow("no signature on the server")
            << kPackage << QByteArray("none") << true << false << QStringList();
        QTest::newRow("cut transfer")
            << QByteArray("cut") << QByteArray("good") << true << false << QStringList();
        // The only row with a box: the other failures remove the files without a message.
        QTest::newRow("no key built in") << kPackage << QByteArray("good") << false << false
                                         << QStringList{text::fromBig5(noPublicKeyMessage())};
    }
    void verifyDownload() {
        QFETCH(QByteArray, served);
        QFETCH(QByteArray, signature);
        QFETCH(bool, withKey);
        QFETCH(bool, valid);
        QFETCH(QStringList, boxes);
        // libcurl takes its proxy from these variables and would send the requests for the local
        // server there.
        for (const char* v : {"http_proxy", "all_proxy", "ALL_PROXY"})
            qunsetenv(v);

        TestUpdateServer server;
        QVERIFY(server.isRunning());
        if (served == "cut")
            server.setCut("/TALYgauge/7zip.zip", kPackage.left(1000), kPackage.size());
        else
            server.setFile("7zip.zip", served);
        // Genuine for kPackage, it is also written into Update below, so the row without a
        // signature on the server would pass if that leftover were used.
        const QByteArray sig = m_key.signature(kPackage, "7zip.zip");
        QVERIFY(!sig.isEmpty());
        if (signature == "good") server.setFile("7zip.zip.minisig", sig);
        if (signature == "bad")
            server.setFile("7zip.zip.minisig", m_otherKey.signature(kPackage, "7zip.zip"));

        // A folder for each row keeps the files of one row from another; the slash at the end is
        // needed because Update/ is appended directly.
        const QString program =
            m_dir.filePath(QStringLiteral("program%1/").arg(QString::fromLatin1(QTest::currentDataTag())));
        QVERIFY(QDir().mkpath(program + QStringLiteral("Update")));
        // A signature left in Update by an earlier fetch vouches for nothing.
        QVERIFY(writeAll(program + QStringLiteral("Update/7zip.zip.minisig"), sig));
        RecordingHost host;
        const UpdateServer s = ParseUpdateServer(server.base());
        const DownloadUse use = downloads::sevenZipPackage();
        // Completed even for the cut transfer: 1000 of 3036 bytes arrived, and outcomeOf takes any
        // received byte as an answer. Refusing the file is left to VerifyDownload.
        QCOMPARE(DownloadToFile(s, use, program, host), DownloadOutcome::Completed);
        QCOMPARE(VerifyDownload(s, use, program, withKey ? m_key.publicKey() : QByteArray(), host), valid);
        QCOMPARE(QFile::exists(program + QStringLiteral("Update/7zip.zip")), valid);
        if (valid) QCOMPARE(readAll(program + QStringLiteral("Update/7zip.zip")), kPackage);
        QVERIFY(!QFile::exists(program + QStringLiteral("Update/7zip.zip.minisig")));
        QCOMPARE(host.boxTexts(), boxes);
    }
};

QTEST_GUILESS_MAIN(tst_Signature)
#include "tst_signature.moc"

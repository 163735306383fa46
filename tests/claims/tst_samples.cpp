// The sample month under samples/ counts alike in its three forms, with the built-in default's
// conditions for 眼科 and both options ticked, as a new user sees it.
#include "claims/anamonth.h"
#include "claims/claimset10.h"
#include "claims/xmlclaim.h"
#include "core/conditions.h"
#include "core/defaults.h"
#include "locate/session.h"
#include "locate/zipprobe.h"
#include "tests/support/recordinghost.h"
#include "tests/support/testutil.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

using namespace taly;
using taly::test::b5;

class tst_Samples : public QObject {
    Q_OBJECT
    const QString m_samples = QStringLiteral(QT_TESTCASE_SOURCEDIR "/../samples/");

    // Joins count and percentage of each table row with a blank, in row order, so one list
    // comparison covers the whole table.
    QStringList counted(Session& s) {
        QStringList r;
        for (int i = 0; i < s.table.size(); ++i)
            r.append(QString::fromLatin1(s.table.count(i) + ' ' + s.table.percent(i)));
        return r;
    }

  private Q_SLOTS:
    void threeFormsCountAlike() {
        QTemporaryDir dir;
        Session s;
        s.programFolder = dir.path() + QLatin1Char('/');
        // The settings have to be written before LoadConditions reads them, as the temporary
        // folder starts out empty.
        writeDefaultSettingsIfMissing(s.programFolder);
        s.excluded.fill();
        s.conditions.LoadConditions(s.settingsFile(), b5("眼科"));
        const CountOptions options{true, true};
        // The percentages are taken over 34, the denominator in the excluded label below: 10/34 is
        // 29.41% and 18/34 is 52.94%.
        const QStringList expected =
            QString::fromLatin1("10 29.41%;8 23.53%;12 35.29%;10 29.41%;18 52.94%;7 20.59%").split(u';');

        test::RecordingHost set;
        // All three reads fill the same s.table. Equal cells after each one therefore also show
        // that a read starts its counts afresh: added up, the second would give 20 in the first
        // row.
        CountClaimSet(m_samples + QStringLiteral("claim-11403/"), options, s.excluded, s.index, s.table, set);
        QCOMPARE(counted(s), expected);
        QCOMPARE(set.label(Host::Label::Excluded), b5("排除件數:6  分母=34"));

        test::RecordingHost xml;
        ReadXmlClaim(m_samples + QStringLiteral("claim-11403.xml"), s.record, options, s.excluded, s.index,
                     s.table, xml);
        QVERIFY(xml.boxes.isEmpty());
        QCOMPARE(counted(s), expected);
        for (int l = 0; l < 3; ++l)
            QCOMPARE(xml.labels[l], set.labels[l]);

        test::RecordingHost zip;
        ClaimKind kind;
        QByteArray month;
        QString xmlPath;
        // The probe must run before the count, which takes its input from the session's temporary
        // folder and not from the archive path.
        QVERIFY(ProbeArchive(m_samples + QStringLiteral("claim-11403.zip"), s, zip, kind, month, xmlPath));
        QCOMPARE(kind, ClaimKind::Set10);
        QCOMPARE(month, QByteArray("11403"));
        CountClaimSet(s.tempFolder(), options, s.excluded, s.index, s.table, zip);
        QCOMPARE(counted(s), expected);
    }
};

QTEST_GUILESS_MAIN(tst_Samples)
#include "tst_samples.moc"

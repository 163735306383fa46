/*
 * Runs isClaimDataName over a table of accepted and refused file names, one row per name,
 * comparing each answer with the expected one.
 */
#include "locate/claimdata.h"

#include <QtTest>

using namespace taly;
using namespace Qt::StringLiterals;

// The names that can be claim data: the only ones ever taken out of an archive.
class tst_ClaimNames : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void names_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("claimData");
        // Mixed case must not matter, and "a.b.xml" shows that an earlier dot is allowed.
        for (const QString& n : {u"totfa.10"_s, u"DTLFA.10"_s, u"Ordfa.10"_s, u"claim.xml"_s, u"C.XmL"_s,
                                 u"11401 門診.XML"_s, u"a.b.xml"_s})
            QTest::newRow(qPrintable(n)) << n << true;
        // Near misses: "totfa.10.bak" and "xtotfa.10" fail a match on only part of the name; the
        // null string must give false.
        for (const QString& n : {u"totfa.10.bak"_s, u"xtotfa.10"_s, u"totfa.1"_s, u"a.10"_s,
                                 u"claim.xml.bak"_s, u"xml"_s, u"claimxml"_s, u"readme.txt"_s, QString()})
            QTest::newRow(qPrintable(u"not "_s + n)) << n << false;
    }
    void names() {
        QFETCH(QString, name);
        QFETCH(bool, claimData);
        QCOMPARE(isClaimDataName(name), claimData);
    }
};

QTEST_GUILESS_MAIN(tst_ClaimNames)
#include "tst_claimdata.moc"

#include "claims/xmlclaim.h"
#include "claims/xmltokenizer.h"
#include "core/errors.h"
#include "tests/support/hostsystem.h"
#include "tests/support/testutil.h"
#include "tests/support/xmlclaimwriter.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace taly;
using namespace taly::test;

namespace {

const QByteArray kDecl = "<?xml version=\"1.0\" encoding=\"Big5\"?>";

// Every token up to the end-of-input signal, which must then stay.
QByteArrayList tokens(XmlScanState& scan) {
    QByteArrayList out;
    for (int guard = 0; guard < 10000; ++guard) {
        const QByteArray t = NextTag(scan);
        if (t.isEmpty()) break;
        out.append(t);
    }
    return out;
}

} // namespace

class tst_XmlTokenizer : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    QString path(const char* name) const { return m_dir.filePath(QString::fromLatin1(name)); }

  private Q_SLOTS:
    void tokens_data();
    void tokens();
    void sameRulesInLongInput_data();
    void sameRulesInLongInput();
    void lineIndexInLongInput();
    void consumesOnlyWhatItReads_data();
    void consumesOnlyWhatItReads();
    void header_data();
    void header();
    void findTag();
    void probe_data();
    void probe();
    void probeFileErrors();
    void probeReadsOnlyWhatItNeeds_data();
    void probeReadsOnlyWhatItNeeds();
    void probeStopsAtItsBound_data();
    void probeStopsAtItsBound();
    void singleLineOfMegabytesIsLinear();
    void chunkedFileScansAsWhole_data();
    void chunkedFileScansAsWhole();
};

void tst_XmlTokenizer::tokens_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArrayList>("expected");
    QTest::newRow("element on a line")
        << QByteArray("<t1>ABC</t1>\r\n<t2>") << QByteArrayList{"t1", "ABC", "/t1", "t2"};
    QTest::newRow("text runs on") << QByteArray("<t1>AB\r\nC</t1>") << QByteArrayList{"t1", "ABC", "/t1"};
    QTest::newRow("single byte before a break")
        << QByteArray("<t1>A\r\n</t1>") << QByteArrayList{"t1", "A", "/t1"};
    QTest::newRow("tag name runs on") << QByteArray("<dd\nata>") << QByteArrayList{"ddata"};
    QTest::newRow("attribute") << QByteArray("<ddata id=\"7\">") << QByteArrayList{"ddata", "id=\"7\""};
    QTest::newRow("blank before > ends the input")
        << QByteArray("<t1 >x</t1>\n<t2>y</t2>") << QByteArrayList{"t1"};
    QTest::newRow("blank before > at line end") << QByteArray("<t1 >\n<t2>y</t2>") << QByteArrayList{"t1"};
    QTest::newRow("> at a later line after skipping") << QByteArray("<a><\n\n>b") << QByteArrayList{"a"};
    QTest::newRow("empty and blank lines between")
        << QByteArray("<t1>\n\n \t \r\n\r\nx</t1>") << QByteArrayList{"t1", "x", "/t1"};
    QTest::newRow("empty and blank lines inside a token")
        << QByteArray("<t1>AB\n\n\t\x01\nCD</t1>") << QByteArrayList{"t1", "ABCD", "/t1"};
    QTest::newRow("tab inside is a token byte")
        << QByteArray("<t1>a\tb</t1>") << QByteArrayList{"t1", "a\tb", "/t1"};
    QTest::newRow("tab after a separator is trimmed")
        << QByteArray("<t1>\tA</t1>") << QByteArrayList{"t1", "A", "/t1"};
    QTest::newRow("blanks split text")
        << QByteArray("<d3>A 12</d3>") << QByteArrayList{"d3", "A", "12", "/d3"};
    QTest::newRow("CR only") << QByteArray("<a>\r<b>\r\r<c>") << QByteArrayList{"a", "b", "c"};
    QTest::newRow("LF CR is two breaks") << QByteArray("<a>x\n\ry") << QByteArrayList{"a", "xy"};
    QTest::newRow("lines of control bytes") << QByteArray("\x01\x02\n\x1f\n<a>") << QByteArrayList{"a"};
    QTest::newRow("skip runs over lines") << QByteArray("<\n\n  <a>") << QByteArrayList{"a"};
    QTest::newRow("token at end of input") << QByteArray("<a>b") << QByteArrayList{"a", "b"};
    QTest::newRow("token before trailing empty lines")
        << QByteArray("<a>b\n\n  \n") << QByteArrayList{"a", "b"};
    QTest::newRow("open tag cut off") << QByteArray("<a") << QByteArrayList{"a"};
    QTest::newRow("only separators") << QByteArray("<<< <\n<") << QByteArrayList{};
    QTest::newRow("> first") << QByteArray(">abc") << QByteArrayList{};
    QTest::newRow("empty file") << QByteArray() << QByteArrayList{};
    QTest::newRow("only line breaks") << QByteArray("\r\n\n\r") << QByteArrayList{};
    // Trail bytes of Big5 characters are never a separator.
    QTest::newRow("Big5 text") << (QByteArray("<t1>") + b5("不明醫師") + "</t1>")
                               << QByteArrayList{"t1", b5("不明醫師"), "/t1"};
}

void tst_XmlTokenizer::tokens() {
    QFETCH(QByteArray, text);
    QFETCH(QByteArrayList, expected);
    XmlScanState scan(text);
    QCOMPARE(::tokens(scan), expected);
    for (int i = 0; i < 3; ++i)
        QCOMPARE(NextTag(scan), QByteArray());
}

// The cases above once more where the scan meets them after long runs of plain tags, and with
// enough bytes after them that tokens are found 64 bytes at a time there too. Blanks at the end
// of the last line are trimmed, so they change no token.
void tst_XmlTokenizer::sameRulesInLongInput_data() {
    tokens_data();
    QTest::newRow("control byte after <") << QByteArray("<\tX>") << QByteArrayList{"\tX"};
    QTest::newRow("> after a line break") << QByteArray("<a>\r\n>b") << QByteArrayList{"a"};
    QTest::newRow("tab before a line break")
        << QByteArray("<a>x\t\r\ny</a>") << QByteArrayList{"a", "xy", "/a"};
    QTest::newRow("blank before a line break")
        << QByteArray("<a>x \r\ny</a>") << QByteArrayList{"a", "xy", "/a"};
}

void tst_XmlTokenizer::sameRulesInLongInput() {
    QFETCH(QByteArray, text);
    QFETCH(QByteArrayList, expected);
    const QByteArray plain = "<p>x</p>\r\n";
    QByteArrayList before;
    for (int i = 0; i < 9; ++i)
        before += QByteArrayList{"p", "x", "/p"};
    XmlScanState scan(plain.repeated(9) + text + QByteArray(70, ' '));
    QCOMPARE(::tokens(scan), before + expected);
    for (int i = 0; i < 3; ++i)
        QCOMPARE(NextTag(scan), QByteArray());
}

// Lines of every break kind, empty ones among them: the index and the rest of the line after
// each token.
void tst_XmlTokenizer::lineIndexInLongInput() {
    const QByteArray breaks[] = {"\r\n", "\n", "\r", "\n\n", "\r\r\n"};
    QByteArray text;
    QByteArrayList expected;
    int line = 0;
    for (int i = 0; i < 40; ++i) {
        const QByteArray name = "a" + QByteArray::number(i);
        text += "<" + name + ">v" + QByteArray::number(i) + "</" + name + ">" + breaks[i % 5];
        const QByteArray at = '@' + QByteArray::number(line) + ':';
        expected << name + at + "v" + QByteArray::number(i) + "</" + name + ">"
                 << "v" + QByteArray::number(i) + at + "/" + name + ">"
                 << "/" + name + at;
        line += i % 5 >= 3 ? 2 : 1;
    }
    XmlScanState scan(text);
    QByteArrayList seen;
    for (int i = 0; i < expected.size(); ++i) {
        const QByteArray t = NextTag(scan);
        seen.append(t + '@' + QByteArray::number(scan.lineIndex()) + ':' + scan.currentLine());
    }
    QCOMPARE(seen, expected);
    QCOMPARE(NextTag(scan), QByteArray());
    // The end rests on the last line: the empty one between the last CR and the CR LF, which
    // ends the input and so starts no line.
    QCOMPARE(scan.lineIndex(), line - 1);
}

// The line index and what is left of the current line after each call.
void tst_XmlTokenizer::consumesOnlyWhatItReads_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArrayList>("steps"); // "token@index:line" per call
    QTest::newRow("next line only when needed")
        << QByteArray("<t1>ABC</t1>\n\n<t2>")
        << QByteArrayList{"t1@0:ABC</t1>", "ABC@0:/t1>", "/t1@0:", "t2@2:", "@2:"};
    QTest::newRow("> stays in place")
        << QByteArray("<t1 >x</t1>") << QByteArrayList{"t1@0:>x</t1>", "@0:>x</t1>", "@0:>x</t1>"};
    QTest::newRow("token over lines leaves the later line")
        << QByteArray("<t1>AB\nC</t1>") << QByteArrayList{"t1@0:AB", "ABC@1:/t1>", "/t1@1:", "@1:"};
    QTest::newRow("end of input empties the line")
        << QByteArray("<a>bc\n\n") << QByteArrayList{"a@0:bc", "bc@1:", "@1:"};
}

void tst_XmlTokenizer::consumesOnlyWhatItReads() {
    QFETCH(QByteArray, text);
    QFETCH(QByteArrayList, steps);
    XmlScanState scan(text);
    QByteArrayList seen;
    for (int i = 0; i < steps.size(); ++i) {
        const QByteArray t = NextTag(scan);
        seen.append(t + '@' + QByteArray::number(scan.lineIndex()) + ':' + scan.currentLine());
    }
    QCOMPARE(seen, steps);
}

void tst_XmlTokenizer::header_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("matches");
    QTest::addColumn<int>("index");       // where the scan starts after a match
    QTest::addColumn<QByteArray>("line"); // the current line then
    QTest::newRow("usual") << (kDecl + "\r\n<tdata>") << true << 1 << QByteArray("<tdata>");
    QTest::newRow("capitals and blanks") << QByteArray("<?XML VERSION = \"1.0\" ENCODING = \"BIG5\" ?>\n<a>")
                                         << true << 1 << QByteArray("<a>");
    QTest::newRow("blanks inside the version")
        << QByteArray("<?xml version=\"1 . 0\" encoding=\" big5 \"?>\n<a>") << true << 1 << QByteArray("<a>");
    QTest::newRow("blanks and controls around the line")
        << QByteArray("\t  <?xml version=\"1.0\" encoding=\"big5\"?> \x01\n<a>") << true << 1
        << QByteArray("<a>");
    QTest::newRow("no line after it") << kDecl << true << 1 << QByteArray();
    // The rest of the line keeps its bytes as stored (TDATA stays in capitals).
    QTest::newRow("rest of line 0") << (kDecl + "  <TDATA><t1>" + b5("不明") + "</t1>") << true << 0
                                    << (QByteArray("<TDATA><t1>") + b5("不明") + "</t1>");
    QTest::newRow("single quotes") << QByteArray("<?xml version='1.0' encoding='big5'?>") << false << 0
                                   << QByteArray();
    QTest::newRow("tab inside") << QByteArray("<?xml\tversion=\"1.0\" encoding=\"big5\"?>") << false << 0
                                << QByteArray();
    QTest::newRow("standalone") << QByteArray("<?xml version=\"1.0\" encoding=\"big5\" standalone=\"yes\"?>")
                                << false << 0 << QByteArray();
    QTest::newRow("other encoding") << QByteArray("<?xml version=\"1.0\" encoding=\"utf-8\"?>") << false << 0
                                    << QByteArray();
    QTest::newRow("other version") << QByteArray("<?xml version=\"1.1\" encoding=\"big5\"?>") << false << 0
                                   << QByteArray();
    QTest::newRow("cut short") << QByteArray("<?xml version=\"1.0\" encoding=\"big5\"?") << false << 0
                               << QByteArray();
    QTest::newRow("something before") << (QByteArray("x") + kDecl) << false << 0 << QByteArray();
    QTest::newRow("empty first line") << (QByteArray("\r\n") + kDecl) << false << 0 << QByteArray();
    QTest::newRow("blank first line") << (QByteArray(" \t\n") + kDecl) << false << 0 << QByteArray();
    QTest::newRow("empty file") << QByteArray() << false << 0 << QByteArray();
}

void tst_XmlTokenizer::header() {
    QFETCH(QByteArray, text);
    QFETCH(bool, matches);
    QFETCH(int, index);
    QFETCH(QByteArray, line);
    XmlScanState scan(text);
    QCOMPARE(MatchXmlHeader(scan), matches);
    if (!matches) return;
    QCOMPARE(scan.lineIndex(), index);
    QCOMPARE(scan.currentLine(), line);
}

void tst_XmlTokenizer::findTag() {
    XmlScanState scan(kDecl + "\n<tdata><t1>a</t1></tdata>\n<ddata><d1>01</d1>");
    QVERIFY(MatchXmlHeader(scan));
    QVERIFY(FindTag(scan, "ddata"));
    QCOMPARE(NextTag(scan), QByteArray("d1")); // the found token and those before it are consumed
    QVERIFY(!FindTag(scan, "D1"));             // exact bytes only
    QCOMPARE(NextTag(scan), QByteArray());

    // Capitals are not folded on line 0 either: TDATA is never the tdata tag.
    XmlScanState caps(kDecl + "<TDATA><t3>11403</t3></TDATA>");
    QVERIFY(MatchXmlHeader(caps));
    QVERIFY(!FindTag(caps, "tdata"));
}

void tst_XmlTokenizer::probe_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("result");
    QTest::addColumn<QByteArray>("month"); // the variable afterwards; it starts as "keep"

    auto claim = [](XmlClaimWriter::Layout layout, int cases) {
        XmlClaimWriter w;
        w.layout = layout;
        w.setHeader("11403", QByteArray::number(cases));
        for (int i = 0; i < cases; ++i)
            w.cases.append(XmlClaimWriter::typicalCase());
        return w.bytes();
    };
    const QByteArray t = kDecl + "\r\n";
    QTest::newRow("one element per line")
        << claim(XmlClaimWriter::Layout::ElementPerLine, 3) << true << QByteArray("11403");
    QTest::newRow("one case per line")
        << claim(XmlClaimWriter::Layout::CasePerLine, 3) << true << QByteArray("11403");
    QTest::newRow("single line") << claim(XmlClaimWriter::Layout::SingleLine, 3) << true
                                 << QByteArray("11403");
    // Any number of lines is a claim file when its header says so.
    QTest::newRow("three lines") << (t + "<tdata><t3>11403</t3></tdata>\r\n<ddata></ddata>") << true
                                 << QByteArray("11403");
    QTest::newRow("t03") << (t + "<tdata><t03>11404</t03></tdata>") << true << QByteArray("11404");
    QTest::newRow("t+3") << (t + "<tdata><t+3>11404</t+3></tdata>") << true << QByteArray("11404");
    QTest::newRow("first piece of a text with blanks")
        << (t + "<tdata><t3>114 03</t3></tdata>") << true << QByteArray("114");
    QTest::newRow("t3 split over lines")
        << (t + "<tdata><t3>114\r\n03</t3></tdata>") << true << QByteArray("11403");
    QTest::newRow("empty t3") << (t + "<tdata><t3></t3></tdata>") << false << QByteArray();
    QTest::newRow("empty then filled")
        << (t + "<tdata><t3></t3><t3>11405</t3></tdata>") << true << QByteArray("11405");
    // A later empty t3 empties the variable; the result stays true.
    QTest::newRow("filled then empty")
        << (t + "<tdata><t3>11405</t3><t3></t3></tdata>") << true << QByteArray();
    QTest::newRow("t3 tag last in the file") << (t + "<tdata><t1>x</t1><t3>") << false << QByteArray();
    QTest::newRow("t3 tag last after a value") << (t + "<tdata><t3>11405</t3><t3>") << true << QByteArray();
    QTest::newRow("/tdata before t3")
        << (t + "<tdata><t1>1</t1></tdata><t3>11403</t3>") << false << QByteArray("keep");
    QTest::newRow("t3 before tdata") << (t + "<t3>11403</t3><tdata></tdata>") << false << QByteArray("keep");
    QTest::newRow("t3 only in a second tdata")
        << (t + "<tdata></tdata><tdata><t3>11403</t3></tdata>") << false << QByteArray("keep");
    QTest::newRow("t30 and t33 are other fields")
        << (t + "<tdata><t30>1</t30><t33>2</t33></tdata>") << false << QByteArray("keep");
    QTest::newRow("no tdata") << (t + "<ddata></ddata>") << false << QByteArray("keep");
    QTest::newRow("other declaration") << QByteArray("<?xml version=\"1.0\"?>\n<tdata><t3>11403</t3></tdata>")
                                       << false << QByteArray("keep");
    QTest::newRow("empty file") << QByteArray() << false << QByteArray("keep");
}

void tst_XmlTokenizer::probe() {
    QFETCH(QByteArray, text);
    QFETCH(bool, result);
    QFETCH(QByteArray, month);
    const QString file = path("probe.xml");
    QVERIFY(writeAll(file, text));
    QByteArray got = "keep";
    QCOMPARE(ProbeXmlClaim(file, got), result);
    QCOMPARE(got, month);
}

void tst_XmlTokenizer::probeFileErrors() {
    QByteArray month = "keep";
    QVERIFY(!ProbeXmlClaim(path("missing.xml"), month));
    QVERIFY(!ProbeXmlClaim(m_dir.path(), month)); // a folder is no file
    QCOMPARE(month, QByteArray("keep"));

    // A file that exists but cannot be read raises the file error. /proc/self/mem opens and then
    // refuses every read at offset 0, also for root.
    if (QFile::exists(QStringLiteral("/proc/self/mem"))) {
        try {
            ProbeXmlClaim(QStringLiteral("/proc/self/mem"), month);
            QFAIL("no error");
        } catch (const Error& e) {
            QCOMPARE(e.message(), QByteArray("Disk read error"));
        }
    }
    if (!taly::test::runsAsRoot()) {
        const QString locked = path("locked.xml");
        QVERIFY(writeAll(locked, kDecl));
        QVERIFY(QFile::setPermissions(locked, QFileDevice::Permissions()));
        try {
            ProbeXmlClaim(locked, month);
            QFAIL("no error");
        } catch (const Error& e) {
            QCOMPARE(e.message(), QByteArray("File access denied"));
        }
    }
}

// Real claim files are often one line of many megabytes: every token must cost only its own
// bytes, never a copy of the rest of the line. So every token is a view into the file's bytes,
// each starting where the one before it ended, and the scan as a whole walks the bytes once.
void tst_XmlTokenizer::singleLineOfMegabytesIsLinear() {
    XmlClaimWriter w;
    w.layout = XmlClaimWriter::Layout::SingleLine;
    w.setHeader("11403", "20000");
    XmlCase c = XmlClaimWriter::typicalCase();
    c.orders = {{"1", "23401C", {}}, {"2", "53010C", {}}};
    w.cases.append(c);
    // One case written by the writer, repeated: building 12000 cases one by one is slow.
    QByteArray text = w.bytes();
    const qsizetype from = text.indexOf("<ddata>"), to = text.indexOf("</ddata>") + 8;
    text = text.left(from) + text.mid(from, to - from).repeated(12000) + text.mid(to);
    QVERIFY(text.size() > 4 * 1000 * 1000);
    QVERIFY(!text.contains('\n'));

    XmlScanState scan(text);
    QVERIFY(MatchXmlHeader(scan));
    qint64 tokens = 0;
    qint64 bytes = 0;
    const char* last = nullptr;
    for (QByteArrayView t = nextToken(scan); !t.isEmpty(); t = nextToken(scan)) {
        ++tokens;
        bytes += t.size();
        if (!scan.holds(t)) QFAIL(qPrintable(QStringLiteral("token %1 is a copy").arg(tokens)));
        if (last && t.data() < last) QFAIL(qPrintable(QStringLiteral("token %1 goes back").arg(tokens)));
        last = t.data() + t.size();
    }
    QVERIFY(tokens > 12000 * 60);
    QVERIFY(bytes < text.size());

    const QString file = path("big.xml");
    QVERIFY(writeAll(file, text));
    QByteArray month;
    QVERIFY(ProbeXmlClaim(file, month));
    QCOMPARE(month, QByteArray("11403"));
}

// Large files: the probe in blocks gives the answer of the whole file, and reads past the start
// only when the answer lies further on.
void tst_XmlTokenizer::probeReadsOnlyWhatItNeeds_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("result");
    QTest::addColumn<qint64>("needed"); // how far the answer lies in the file
    const auto claim = [](XmlClaimWriter::Layout layout) {
        XmlClaimWriter w;
        w.layout = layout;
        w.setHeader("11403", "3000");
        for (int i = 0; i < 3000; ++i)
            w.cases.append(XmlClaimWriter::typicalCase());
        return w.bytes();
    };
    const auto upTo = [](const QByteArray& t, const char* mark) {
        return qint64(t.indexOf(mark) + qstrlen(mark));
    };
    for (const auto layout : {XmlClaimWriter::Layout::ElementPerLine, XmlClaimWriter::Layout::CasePerLine,
                              XmlClaimWriter::Layout::SingleLine}) {
        const QByteArray t = claim(layout);
        QTest::addRow("claim, layout %d", int(layout)) << t << true << upTo(t, "</tdata>");
    }
    const QByteArray filler = QByteArray("<note>").repeated(200000);
    const QByteArray late = kDecl + "\r\n" + filler + "<tdata><t3>11405</t3></tdata>" + filler;
    const QByteArray open = kDecl + "\r\n<tdata><t3>11406</t3>" + filler;
    const QByteArray noGt = kDecl + "\r\n<tdata><t3>" + QByteArray(100000, 'x') + "</t3></tdata>" + filler;
    QTest::newRow("other declaration") << "<?xml version=\"1.0\"?>\r\n" + filler << false << qint64(30);
    QTest::newRow("no tdata") << kDecl + "\r\n" + filler << false << qint64(kDecl.size() + 2 + filler.size());
    QTest::newRow("tdata after a long start") << late << true << upTo(late, "</tdata>");
    QTest::newRow("tdata never closed") << open << true << qint64(open.size());
    QTest::newRow("no > for long") << noGt << true << upTo(noGt, "</tdata>");
}

void tst_XmlTokenizer::probeReadsOnlyWhatItNeeds() {
    QFETCH(QByteArray, text);
    QFETCH(bool, result);
    QFETCH(qint64, needed);
    const QString file = path("large.xml");
    QVERIFY(writeAll(file, text));
    QByteArray whole = "keep", inBlocks = "keep";
    QCOMPARE(ProbeXmlClaimBytes(text, whole), result);
    qint64 read = 0;
    QCOMPARE(ProbeXmlClaim(file, inBlocks, &read), result);
    QCOMPARE(inBlocks, whole);
    // Blocks grow by doubling, so what is read stays within twice what the answer needs.
    QVERIFY2(read >= std::min<qint64>(needed, text.size()) && read <= std::max<qint64>(2 * needed, 32 * 1024),
             qPrintable(QStringLiteral("%1 read, %2 needed of %3").arg(read).arg(needed).arg(text.size())));
}

// A file whose header is not decided within the probe's bound is no claim file, however it goes
// on: the probe reads no more than the bound, and lets the window's messages run between blocks.
void tst_XmlTokenizer::probeStopsAtItsBound_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("result");
    const QByteArray filler = QByteArray("<note>").repeated(kProbeBound / 6 + 1000);
    const QByteArray header = "<tdata><t3>11405</t3></tdata>";
    QTest::newRow("header within the bound") << kDecl + "\r\n" + header + filler << true;
    QTest::newRow("header past the bound") << kDecl + "\r\n" + filler + header << false;
    // No ">" after the start: every block is searched for one once, not the whole file again.
    QTest::newRow("no > for long") << kDecl + "\r\n<tdata><t3>" + QByteArray(3 * kProbeBound, 'x') << false;
    QTest::newRow("blanks for long") << kDecl + "\r\n<tdata>" + QByteArray(3 * kProbeBound, ' ') + header
                                     << false;
}

void tst_XmlTokenizer::probeStopsAtItsBound() {
    QFETCH(QByteArray, text);
    QFETCH(bool, result);
    const QString file = path("bound.xml");
    QVERIFY(writeAll(file, text));
    QByteArray month = "keep";
    qint64 read = 0;
    int between = 0;
    QCOMPARE(ProbeXmlClaim(file, month, &read, [&between] { ++between; }), result);
    QCOMPARE(month, result ? QByteArray("11405") : QByteArray("keep"));
    QVERIFY2(read <= kProbeBound + 1, qPrintable(QString::number(read)));
    QVERIFY(between >= 1);
    if (!result) QVERIFY(between >= 10); // blocks that double from 4 KiB up to the bound
}

QTEST_GUILESS_MAIN(tst_XmlTokenizer)
#include "tst_xmltokenizer.moc"

// A file read in small chunks gives, step by step, what its bytes held whole give: the header
// test, each token (plain and filtered), the line index and the rest of the line, wherever a
// chunk ends. Views handed out stay readable until release(), also when the buffer moved.
void tst_XmlTokenizer::chunkedFileScansAsWhole_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<qint64>("chunk");
    const QByteArray plain = "<p>x</p>\r\n";
    const QByteArray cases = "<ddata><d1>01</d1><d3>A123456789</d3><pdata><p3>1</p3><p4>23401C</p4></pdata>"
                             "<pdata><p3>4</p3><p4>53010C</p4></pdata></ddata>\r\n";
    const struct {
        const char* name;
        QByteArray text;
    } texts[] = {
        {"declaration and CR LF lines",
         kDecl + "\r\n<tdata>\r\n<t3>11403</t3>\r\n</tdata>\r\n" + cases.repeated(6)},
        {"single line",
         kDecl + "<tdata><t3>11403</t3></tdata>" + QByteArray(cases).replace("\r\n", "").repeated(8)},
        {"CR and LF breaks, empty lines", "<a>1</a>\r\r\n\n<b>2\r3</b>\n\r" + plain.repeated(10) + "\r\n"},
        {"token over line ends", plain.repeated(7) + "<d1>ab\r\n  cd\r\n\r\nef</d1>" + plain.repeated(7)},
        {"long blank runs", "<a>" + QByteArray(300, ' ') + "x" + QByteArray(150, '\t') + "\r\n" +
                                QByteArray(200, ' ') + "</a>" + QByteArray(100, ' ')},
        {"token longer than chunks",
         plain.repeated(3) + "<d3>" + QByteArray(700, 'v') + "</d3>" + plain.repeated(3)},
        {"control bytes in lines", plain.repeated(8) + "<a>\tx\x01y\t</a>\t\r\n<\tb>" + plain.repeated(8)},
        {"> stays", plain.repeated(9) + "<a >b</a>" + plain.repeated(9)},
        {"break at the very end", plain.repeated(9) + "<z>"},
        {"CR at the very end", plain.repeated(9) + "<z>\r"},
        {"declaration alone", kDecl + "\r\n"},
        {"declaration, then blanks", kDecl + QByteArray(200, ' ')},
        {"only blanks", QByteArray(150, ' ') + "\r\n" + QByteArray(100, '\t')},
        {"empty", QByteArray()},
    };
    for (const auto& t : texts)
        for (const qint64 chunk : {1, 2, 3, 7, 63, 64, 65, 200, 1 << 20})
            QTest::addRow("%s, chunk %lld", t.name, static_cast<long long>(chunk)) << t.text << chunk;
}

void tst_XmlTokenizer::chunkedFileScansAsWhole() {
    QFETCH(QByteArray, text);
    QFETCH(qint64, chunk);
    const QString file = path("chunked.xml");
    QVERIFY(writeAll(file, text));
    const auto step = [](XmlScanState& s, QByteArrayView t) {
        return t.toByteArray() + '@' + QByteArray::number(s.lineIndex()) + ':' + s.currentLine();
    };
    // The plain scan, then each filter, with and without the header test, with a release after
    // every fifth call.
    for (int mode = 0; mode < 6; ++mode) {
        XmlScanState whole(text);
        XmlScanState part = XmlScanState::load(file, chunk);
        if (mode % 2) QCOMPARE(MatchXmlHeader(part), MatchXmlHeader(whole));
        QCOMPARE(step(part, {}), step(whole, {}));
        const auto next = [mode](XmlScanState& s) {
            return mode < 2
                       ? nextToken(s)
                       : nextToken(s, mode < 4 ? XmlScanState::Filter::Case : XmlScanState::Filter::Order);
        };
        QList<QPair<QByteArrayView, QByteArray>> held; // views in the held bytes, and their text
        for (int call = 0; call <= text.size() + 2; ++call) {
            const QByteArrayView mine = next(part);
            if (part.holds(mine)) held.append({mine, mine.toByteArray()});
            const QByteArray got = step(part, mine);
            QCOMPARE(got, step(whole, next(whole)));
            for (const auto& [view, bytes] : held)
                QCOMPARE(view.toByteArray(), bytes);
            if (mine.isEmpty()) break;
            if (call % 5 == 4) {
                held.clear();
                part.release();
            }
        }
        QCOMPARE(NextTag(part), QByteArray());
    }
}

#include "claims/xmlclaim.h"
#include "claims/xmltokenizer.h"
#include "core/text.h"
#include "fuzz/fuzzsupport.h"

#include <QFile>
#include <QList>

namespace taly::fuzz {
namespace {

// The scanner as its rules read: a list of line strings, and every consumed token replaces the
// current line with a copy of its remainder. Slow, and plainly right; the real one must give the
// same tokens, line indexes and remainders.
struct LineScan {
    QList<QByteArray> lines;
    int index = 0;

    explicit LineScan(const QByteArray& d) {
        qsizetype p = 0;
        while (p < d.size()) {
            const qsizetype start = p;
            while (p < d.size() && d[p] != '\r' && d[p] != '\n')
                ++p;
            lines.append(d.mid(start, p - start));
            if (p < d.size() && d[p] == '\r') ++p;
            if (p < d.size() && d[p] == '\n') ++p;
        }
    }
    bool last() const { return index == lines.size() - 1; }
    QByteArray current() const { return index < lines.size() ? text::trimmed(lines[index]) : QByteArray(); }

    bool header() {
        if (lines.isEmpty()) return false;
        const QByteArray s = text::trimmed(lines[0]);
        const QByteArray low = text::lower(s);
        if (s.isEmpty()) return false;
        static const QByteArray decl = "<?xmlversion=\"1.0\"encoding=\"big5\"?>";
        qsizetype p = 0;
        for (const char c : decl) {
            while (p < low.size() && low[p] == ' ')
                ++p;
            if (p >= low.size() || low[p] != c) return false;
            ++p;
        }
        if (p < s.size()) {
            lines[0] = s.mid(p); // kept as stored
            index = 0;
        } else {
            index = 1;
        }
        return true;
    }

    QByteArray next() {
        if (index >= lines.size()) return {};
        QByteArray s = text::trimmed(lines[index]);
        while (s.isEmpty()) {
            if (last()) return {};
            ++index;
            s = text::trimmed(lines[index]);
        }
        qsizetype i = 0;
        auto nextNonEmpty = [&] {
            do {
                if (last()) return false;
                ++index;
                s = text::trimmed(lines[index]);
            } while (s.isEmpty());
            i = 0;
            return true;
        };
        while (s[i] == '<' || s[i] == ' ') {
            if (i < s.size() - 1)
                ++i;
            else if (!nextNonEmpty())
                return {};
        }
        QByteArray result;
        while (s[i] != '<' && s[i] != '>' && s[i] != ' ') {
            result += s[i];
            if (i < s.size() - 1) {
                ++i;
            } else if (!nextNonEmpty()) {
                lines[index] = QByteArray();
                return result;
            }
        }
        if (result.isEmpty()) return {};
        lines[index] = s.mid(i + 1);
        return result;
    }
};

// The probe's steps on the line scanner.
bool probe(const QByteArray& d, QByteArray& month) {
    LineScan scan(d);
    if (!scan.header()) return false;
    QByteArray t;
    do {
        t = scan.next();
        if (t.isEmpty()) return false;
    } while (t != "tdata");
    bool seen = false;
    for (;;) {
        t = scan.next();
        if (t.isEmpty() || t == "/tdata") break;
        if (t[0] != 't' || text::toIntDef(t.mid(1), 0) != 3) continue;
        const QByteArray v = scan.next();
        if (v.isEmpty()) {
            month.clear();
            break;
        }
        if (v[0] == '/') {
            month.clear();
        } else {
            month = v;
            seen = true;
        }
    }
    return seen;
}

// Whether the XML reader acts on a token where the filter stands, by the reader's rules.
bool needed(XmlScanState::Filter filter, const QByteArray& t) {
    const std::int32_t n = t.size() > 1 ? text::toIntDef(t.mid(1), 0) : 0;
    if (filter == XmlScanState::Filter::Case)
        return (t[0] == 'd' && n >= 1 && n <= 49) || t == "pdata" || t == "/ddata";
    return (t[0] == 'p' && (n == 3 || n == 4)) || t == "/pdata";
}

// A filtered scan gives the reference's tokens in order, at the same places, and leaves out only
// tokens that its reader passes over.
void checkFiltered(const QByteArray& bytes, bool withHeader, XmlScanState::Filter filter) {
    XmlScanState scan(bytes);
    LineScan reference(bytes);
    if (withHeader && MatchXmlHeader(scan) != reference.header()) fail("header test differs");
    for (qsizetype calls = 0; calls <= bytes.size() + 2; ++calls) {
        const QByteArray mine = nextToken(scan, filter).toByteArray();
        // The same token at the same place: equal text alone could be an earlier one left out.
        const auto here = [&] {
            return scan.lineIndex() == reference.index && scan.currentLine() == reference.current();
        };
        for (;;) {
            const QByteArray theirs = reference.next();
            if (theirs == mine && here()) break;
            if (theirs.isEmpty()) fail("filtered token differs");
            if (needed(filter, theirs)) fail("the filter left out a token its reader needs");
        }
        if (mine.isEmpty()) break;
    }
}

} // namespace

int xmlTokenizer(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));

    // Half the inputs start the scan at line 0 without the header test.
    const bool withHeader = size > 0 && (data[0] & 1);
    XmlScanState scan(bytes);
    LineScan reference(bytes);
    if (withHeader && MatchXmlHeader(scan) != reference.header()) fail("header test differs");
    if (scan.lineIndex() != reference.index) fail("start index differs");
    // Every token holds at least one byte of the input, so this many calls reach the end.
    for (std::size_t calls = 0; calls <= size + 2; ++calls) {
        const QByteArray mine = NextTag(scan);
        const QByteArray theirs = reference.next();
        if (mine != theirs) fail("token differs");
        if (scan.lineIndex() != reference.index) fail("line index differs");
        if (scan.currentLine() != reference.current()) fail("rest of line differs");
        if (mine.contains('<') || mine.contains('>') || mine.contains(' ')) fail("separator in a token");
        if (mine.isEmpty()) {
            if (!NextTag(scan).isEmpty()) fail("end of input did not stay");
            break;
        }
    }

    checkFiltered(bytes, withHeader, XmlScanState::Filter::Case);
    checkFiltered(bytes, withHeader, XmlScanState::Filter::Order);

    const QString path = scratch().filePath(QStringLiteral("probe.xml"));
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
            fail("cannot write the probe file");
    }
    // The same scan on the file read in small chunks, released now and then: the same steps.
    {
        const qint64 chunk = 1 + (size > 1 ? data[size - 1] % 80 : 0);
        XmlScanState part = XmlScanState::load(path, chunk);
        LineScan again(bytes);
        if (withHeader && MatchXmlHeader(part) != again.header()) fail("header test differs in chunks");
        for (std::size_t calls = 0; calls <= size + 2; ++calls) {
            const QByteArray mine = NextTag(part);
            if (mine != again.next()) fail("token differs in chunks");
            if (part.lineIndex() != again.index) fail("line index differs in chunks");
            if (part.currentLine() != again.current()) fail("rest of line differs in chunks");
            if (mine.isEmpty()) break;
            if (calls % 3 == 0) part.release();
        }
    }

    QByteArray month = "unset", expected = "unset";
    if (ProbeXmlClaim(path, month) != probe(bytes, expected) || month != expected) fail("probe differs");

    // The probe on the file's start up to a ">" gives the whole file's answer whenever it says
    // it is decided. A sample of the cuts (and the last one), so that long inputs stay quick.
    QList<qsizetype> cuts;
    for (qsizetype i = bytes.indexOf('>'); i >= 0; i = bytes.indexOf('>', i + 1))
        cuts.append(i + 1);
    const qsizetype stride = cuts.size() / 64 + 1;
    for (qsizetype c = 0; c < cuts.size();
         c = (c + 1 < cuts.size() && c + stride >= cuts.size()) ? cuts.size() - 1 : c + stride) {
        QByteArray startMonth = "unset";
        bool decided = false;
        const bool isClaim = ProbeXmlClaimStart(bytes.left(cuts[c]), startMonth, decided);
        expected = "unset";
        if (decided && (isClaim != probe(bytes, expected) || startMonth != expected))
            fail("probe on the start differs");
    }
    return 0;
}

} // namespace taly::fuzz

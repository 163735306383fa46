/*
 * Turns the header, cases and layout set by a test into the bytes of an XML claim file. bytes()
 * first gathers the pieces of each unit, such as the header or one case, and only afterwards joins
 * them, so the layout affects line breaks and nothing else. Values are inserted without escaping,
 * so they must already be valid as XML text.
 */
#include "tests/support/xmlclaimwriter.h"

#include <QFile>

namespace taly::test {

void XmlClaimWriter::setHeader(const QByteArray& month, const QByteArray& claimed) {
    header[3] = month;
    header[37] = claimed;
}

XmlCase XmlClaimWriter::typicalCase(const QByteArray& caseType) {
    XmlCase c;
    c.d[1] = caseType;
    c.d[3] = "X000000001";
    c.d[9] = "1140315";
    c.d[10] = "1140316";
    c.d[11] = "0800101";
    c.d[27] = "100";
    c.d[30] = "D000000001";
    c.d[31] = "P000000001";
    c.d[32] = "0";
    c.d[33] = "50";
    c.d[35] = "00109C";
    c.d[36] = "200";
    c.d[37] = "05203C";
    c.d[38] = "30";
    c.d[39] = "120";
    c.d[40] = "20";
    c.d[41] = "10";
    return c;
}

QByteArray XmlClaimWriter::element(char prefix, int n, const QByteArray& value) const {
    if (omitEmpty && value.isEmpty()) return {};
    const QByteArray name = prefix + QByteArray::number(n);
    return "<" + name + ">" + value + "</" + name + ">";
}

QByteArray XmlClaimWriter::bytes() const {
    // Logical units (the declaration, the header, one case, ...), each a list of pieces; the
    // layout decides where the line breaks go.
    QList<QList<QByteArray>> units;
    auto unit = [&] { units.append(QList<QByteArray>()); };
    auto piece = [&](const QByteArray& p) {
        // An element left out by omitEmpty arrives here empty; dropping it avoids a blank line in
        // the ElementPerLine layout.
        if (!p.isEmpty()) units.last().append(p);
    };

    unit();
    piece(declaration);
    if (!root.isEmpty()) {
        unit();
        piece("<" + root + ">");
    }
    unit();
    piece("<tdata>");
    for (auto it = header.cbegin(); it != header.cend(); ++it)
        piece(element('t', it.key(), it.value()));
    piece("</tdata>");

    for (const XmlCase& c : cases) {
        unit();
        piece("<ddata>");
        if (nested) piece("<dhead>");
        bool inBody = false;
        // Switches from dhead to dbody on its first call and writes nothing on later ones.
        auto body = [&] {
            if (nested && !inBody) {
                piece("</dhead>");
                piece("<dbody>");
            }
            inBody = true;
        };
        for (auto it = c.d.cbegin(); it != c.d.cend(); ++it) {
            // The map is sorted by number, so d1 to d9 have been written when the first higher
            // field makes the switch.
            if (it.key() > kHeadFields) body();
            piece(element('d', it.key(), it.value()));
        }
        // A case without fields above d9 still needs its dhead closed and dbody opened before the
        // orders.
        body();
        for (const XmlOrder& o : c.orders) {
            piece("<pdata>");
            // p3 and p4 replace any entries of the same number in more, and the sorted map puts
            // them between p2 and p5.
            QMap<int, QByteArray> fields = o.more;
            fields[3] = o.p3;
            fields[4] = o.p4;
            for (auto it = fields.cbegin(); it != fields.cend(); ++it)
                piece(element('p', it.key(), it.value()));
            piece("</pdata>");
        }
        if (nested) piece("</dbody>");
        piece("</ddata>");
    }
    if (!root.isEmpty()) {
        unit();
        piece("</" + root + ">");
    }

    QByteArray out;
    for (const auto& u : units) {
        for (const QByteArray& p : u) {
            out += p;
            if (layout == Layout::ElementPerLine) out += lineBreak;
        }
        if (layout == Layout::CasePerLine) out += lineBreak;
    }
    return out;
}

bool XmlClaimWriter::write(const QString& path) const {
    QFile f(path);
    const QByteArray b = bytes();
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(b) == b.size();
}

} // namespace taly::test

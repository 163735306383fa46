#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>

namespace taly::test {

// One order of a case: the order type p3 and the code p4, with any further p fields.
struct XmlOrder {
    QByteArray p3;
    QByteArray p4;
    QMap<int, QByteArray> more; // p1, p2, p5 ... as given
};

// One case: its d fields by number and its orders.
struct XmlCase {
    QMap<int, QByteArray> d;
    QList<XmlOrder> orders;
};

// Builds a Big5 XML claim file as clinics' software writes them: the declaration, a root element,
// the header tdata with its t fields, then one ddata per case. Values are written as given
// (Big5 bytes); identifiers in tests are made up.
class XmlClaimWriter {
  public:
    enum class Layout {
        ElementPerLine, // every element on a line of its own
        CasePerLine,    // the header on one line, each case on one line
        SingleLine,     // the whole file, declaration included, on one line
    };

    Layout layout = Layout::ElementPerLine;
    bool nested = false;    // a case's fields under dhead (d1 to d9) and dbody (the rest and the orders)
    bool omitEmpty = false; // leave out elements whose value is empty, instead of <dN></dN>
    QByteArray declaration = "<?xml version=\"1.0\" encoding=\"Big5\"?>";
    QByteArray lineBreak = "\r\n";
    QByteArray root = "outpatient"; // empty: no root element

    QMap<int, QByteArray> header; // t fields
    QList<XmlCase> cases;

    // The header fields a reader shows: claim month t3 and claimed cases t37.
    void setHeader(const QByteArray& month, const QByteArray& claimed);
    // A case with the fields that the statistics convert filled with valid numbers, so that a
    // test sets only what it is about. Day 15 of 114, born in 080, consultation fee 00109C.
    static XmlCase typicalCase(const QByteArray& caseType = "01");

    QByteArray bytes() const;
    bool write(const QString& path) const;

  private:
    static constexpr int kHeadFields = 9; // d1 to d9 go under dhead when nested
    QByteArray element(char prefix, int n, const QByteArray& value) const;
};

} // namespace taly::test

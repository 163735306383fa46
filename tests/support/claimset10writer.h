#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <array>

namespace taly::test {

// One order slot of an ordfa.10 record: the order type byte and the code field, written as
// given into the slot's twelve code bytes (shorter codes are filled with blanks).
struct OrderSlot {
    char type = ' ';
    QByteArray code;
};

// One ordfa.10 record: the case type of its case and up to five order slots.
struct OrderRecord {
    QByteArray caseType = "01";
    QList<OrderSlot> slots; // slot 0 first; the slots not given stay blank

    OrderRecord() = default;
    OrderRecord(QByteArray type, QList<OrderSlot> s) : caseType(std::move(type)), slots(std::move(s)) {}
};

// Builds a fixed-width claim set (totfa.10, dtlfa.10, ordfa.10) from the fields the counting
// reads; every other byte is the fill byte. Identifiers of people and clinics are never
// written: those fields stay filled.
class ClaimSet10Writer {
  public:
    static constexpr int kTotfaLength = 307;
    static constexpr int kDtlfaLength = 248;
    static constexpr int kOrdfaLength = 380;

    QByteArray month = "11403";  // totfa bytes 12-16, written as given (at most 5 bytes)
    QByteArray claimedField;     // totfa bytes 272-279 as given; see setClaimed
    QList<QByteArray> caseTypes; // one dtlfa record each; bytes 18-19 as given
    QList<OrderRecord> orders;   // one ordfa record each
    char fill = ' ';             // every byte no field names
    bool lineEnds = false;       // CR LF in the last two bytes of each record, as real files have

    // Bytes appended after the whole records, as given: a trailing partial record. The left part
    // of a real record shows that a partial one is never read.
    QByteArray totfaTail, dtlfaTail, ordfaTail;
    // Writes totfa.10 without its record, so that it holds only its tail (0 bytes without one).
    bool totfaEmpty = false;

    // The file names used on disk; an empty name leaves that file out.
    QString totfaName = QStringLiteral("totfa.10");
    QString dtlfaName = QStringLiteral("dtlfa.10");
    QString ordfaName = QStringLiteral("ordfa.10");

    // The claimed-cases field as eight digits with leading zeros.
    void setClaimed(int cases);
    // n case records of one case type.
    void addCases(int n, const QByteArray& caseType = "01");

    // Writes the files into folder (which must exist); false when a write fails.
    bool write(const QString& folder) const;

    // The records on their own, for streaming writers.
    static QByteArray totfaRecord(const QByteArray& month, const QByteArray& claimedField, char fill = ' ',
                                  bool lineEnds = false);
    static QByteArray dtlfaRecord(const QByteArray& caseType, char fill = ' ', bool lineEnds = false);
    static QByteArray ordfaRecord(const OrderRecord& order, char fill = ' ', bool lineEnds = false);
    // Writes an order record's fields into a buffer of kOrdfaLength bytes that is already filled;
    // fill pads a short case type.
    static void putOrdfaFields(char* record, const OrderRecord& order, char fill = ' ');
};

} // namespace taly::test

#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <cstdint>
#include <optional>

// Big5 text helpers. Inside the core, text is Big5 bytes; QString only at the window and the
// file system, converted here.
namespace taly::text {

// Removes every byte of value 32 or less from both ends.
QByteArray trimmed(const QByteArray& s);
// trimmed, as a view of the given bytes.
inline QByteArrayView trimmedView(QByteArrayView s) {
    while (!s.isEmpty() && static_cast<unsigned char>(s.front()) <= 32)
        s = s.sliced(1);
    while (!s.isEmpty() && static_cast<unsigned char>(s.back()) <= 32)
        s.chop(1);
    return s;
}
// Changes only the ASCII letters, byte by byte.
QByteArray upper(const QByteArray& s);
QByteArray lower(const QByteArray& s);
// ASCII letters compared without regard to case; the two bytes of a Big5 character are
// compared exactly, so a trail byte that happens to be a letter never matches another character.
bool equalsIgnoreCase(const QByteArray& a, const QByteArray& b);
// The text with ASCII letters upper-cased outside Big5 characters: equal for exactly the texts
// that equalsIgnoreCase takes as equal.
QByteArray foldCase(const QByteArray& s);
// Comparison key for ordering without regard to ASCII case (same Big5 rule as above).
int compareIgnoreCase(const QByteArray& a, const QByteArray& b);

QByteArray decimal(std::int64_t n);

// Whole number in the platform's lenient form: leading blanks, optional sign, decimal digits
// or hexadecimal after "$", "x" or "0x"; nothing may follow. Empty when it is none or does
// not fit 32 bits.
std::optional<std::int32_t> parseInt(const QByteArray& s);
std::int32_t toIntDef(const QByteArray& s, std::int32_t def);
// As parseInt, but raises "'%s' is not a valid integer value" for text that is no number.
std::int32_t toInt(const QByteArray& s);
// Leading blanks, optional sign, decimal digits to the end; anything else gives 0.
std::int32_t decimalOrZero(const QByteArray& s);

QString fromBig5(const QByteArray& s);
// Empty when the text holds a character that Big5 cannot hold.
std::optional<QByteArray> toBig5(const QString& s);
// For fixed texts of the program (literals in the source are UTF-8).
QByteArray big5(const char* utf8);

// What Big5 cannot hold shows as this in a message.
inline constexpr char kMessageSubstitute = '?';
// A path as every message shows it: native separators, Big5 where it can be, and one
// kMessageSubstitute for each character that Big5 cannot hold.
QByteArray pathForMessage(const QString& path);

} // namespace taly::text

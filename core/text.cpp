/*
 * Trims, folds, compares and parses Big5 text as raw bytes, and converts it to and from QString.
 * Case folding and comparison walk the bytes with a flag telling whether the next byte is the
 * second of a pair, so both take the same bytes for letters. The integer parsers skip blanks, take
 * a sign and add up digits in 64 bits, checking the range at each digit. toBig5 gives nothing
 * rather than altered text, and big5 and pathForMessage build on that.
 */
#include "core/text.h"

#include "core/errors.h"

#include <QDir>
#include <QStringDecoder>
#include <QStringEncoder>

namespace taly::text {

// The casts matter: where char is signed, Big5 bytes above 0x7F would be negative and be trimmed
// as blanks. Text of blanks alone moves b up to e and gives an empty result.
QByteArray trimmed(const QByteArray& s) {
    qsizetype b = 0, e = s.size();
    while (b < e && static_cast<unsigned char>(s[b]) <= 32)
        ++b;
    while (e > b && static_cast<unsigned char>(s[e - 1]) <= 32)
        --e;
    return (b == 0 && e == s.size()) ? s : s.mid(b, e - b);
}

// Keeps no pair state, unlike foldCase, so the bytes A4 61 become A4 41.
QByteArray upper(const QByteArray& s) {
    QByteArray r = s;
    for (char& c : r)
        if (c >= 'a' && c <= 'z') c = char(c - 32);
    return r;
}

QByteArray lower(const QByteArray& s) {
    QByteArray r = s;
    for (char& c : r)
        if (c >= 'A' && c <= 'Z') c = char(c + 32);
    return r;
}

// Tests the range only. A second byte can lie in it too, so callers ask this just for a byte that
// does not complete a pair.
static inline bool isLeadByte(unsigned char c) {
    return c >= 0x81 && c <= 0xFE;
}
static inline unsigned char foldAscii(unsigned char c) {
    return (c >= 'a' && c <= 'z') ? c - 32 : c;
}

// The first byte that differs after folding decides, else the length, so a prefix sorts first.
// Letters fold to upper case, which puts "_" (0x5F) after "a" (taken as 0x41).
int compareIgnoreCase(const QByteArray& a, const QByteArray& b) {
    qsizetype i = 0;
    const qsizetype n = std::min(a.size(), b.size());
    bool trail = false;
    for (; i < n; ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        if (!trail) {
            x = foldAscii(x);
            y = foldAscii(y);
        }
        if (x != y) return x < y ? -1 : 1;
        // Looking at a alone is enough: the two bytes just matched, and bytes that match only by
        // folding are ASCII, never lead bytes. After A4 the next byte is compared exactly, so A4
        // 61 and A4 41 differ.
        trail = !trail && isLeadByte(static_cast<unsigned char>(a[i]));
    }
    if (a.size() == b.size()) return 0;
    return a.size() < b.size() ? -1 : 1;
}

QByteArray foldCase(const QByteArray& s) {
    QByteArray r = s;
    bool trail = false;
    for (char& c : r) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (!trail && u >= 'a' && u <= 'z') c = char(u - 32);
        trail = !trail && isLeadByte(u);
    }
    return r;
}

bool equalsIgnoreCase(const QByteArray& a, const QByteArray& b) {
    return a.size() == b.size() && compareIgnoreCase(a, b) == 0;
}

QByteArray decimal(std::int64_t n) {
    return QByteArray::number(static_cast<qlonglong>(n));
}

std::optional<std::int32_t> parseInt(const QByteArray& s) {
    qsizetype i = 0;
    const qsizetype n = s.size();
    while (i < n && s[i] == ' ')
        ++i;
    bool negative = false;
    if (i < n && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    int base = 10;
    if (i < n && s[i] == '$') {
        base = 16;
        ++i;
    } else if (i < n && (s[i] == 'x' || s[i] == 'X')) {
        base = 16;
        ++i;
    } else if (i + 1 < n && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
        base = 16;
        i += 2;
    }
    // Empty text, or a sign or prefix without digits such as "-" or "0x", ends here as no number.
    if (i >= n) return std::nullopt;
    std::int64_t v = 0;
    for (; i < n; ++i) {
        const char c = s[i];
        int d;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        else
            return std::nullopt;
        // v is at most 0xFFFFFFFF before this step, so the 64-bit sum cannot overflow however many
        // digits follow.
        v = v * base + d;
        // Hexadecimal may spell the whole 32-bit pattern; decimal must fit the signed range.
        if (v > (base == 16 ? 0xFFFFFFFFll : 0x80000000ll)) return std::nullopt;
    }
    // "$FFFFFFFF" gives -1, and so does "-$1". The negation is done unsigned because negating the
    // smallest 32-bit value as signed would overflow.
    if (base == 16) {
        std::int32_t r = static_cast<std::int32_t>(static_cast<std::uint32_t>(v));
        return negative ? static_cast<std::int32_t>(0u - static_cast<std::uint32_t>(r)) : r;
    }
    // The loop lets 2147483648 through for the sake of "-2147483648"; without the minus sign the
    // next check rejects it.
    if (negative) return static_cast<std::int32_t>(-v);
    if (v > 0x7FFFFFFFll) return std::nullopt;
    return static_cast<std::int32_t>(v);
}

std::int32_t toIntDef(const QByteArray& s, std::int32_t def) {
    return parseInt(s).value_or(def);
}

std::int32_t toInt(const QByteArray& s) {
    if (auto v = parseInt(s)) return *v;
    throw Error("'" + s + "' is not a valid integer value");
}

// Walks the text as parseInt does but without hexadecimal. Failure and a true zero look alike to
// the caller: "0", "12a" and "2147483648" all give 0.
std::int32_t decimalOrZero(const QByteArray& s) {
    qsizetype i = 0;
    const qsizetype n = s.size();
    while (i < n && s[i] == ' ')
        ++i;
    bool negative = false;
    if (i < n && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    if (i >= n) return 0;
    std::int64_t v = 0;
    for (; i < n; ++i) {
        if (s[i] < '0' || s[i] > '9') return 0;
        v = v * 10 + (s[i] - '0');
        if (v > 0x80000000ll) return 0;
    }
    if (negative) return static_cast<std::int32_t>(-v);
    return v > 0x7FFFFFFFll ? 0 : static_cast<std::int32_t>(v);
}

QString fromBig5(const QByteArray& s) {
    QStringDecoder d("Big5");
    return d(s);
}

std::optional<QByteArray> toBig5(const QString& s) {
    QStringEncoder e("Big5");
    QByteArray r = e(s);
    // The encoder does its work when its result is assigned to r, so the error state means
    // something only after that.
    if (e.hasError()) return std::nullopt;
    // Round-trip check: a character the table maps one way only must not turn into another.
    if (fromBig5(r) != s) return std::nullopt;
    return r;
}

// A literal that Big5 cannot hold stops a build with assertions; without them it becomes empty
// text.
QByteArray big5(const char* utf8) {
    auto r = toBig5(QString::fromUtf8(utf8));
    Q_ASSERT(r.has_value());
    return r.value_or(QByteArray());
}

QByteArray pathForMessage(const QString& path) {
    const QString native = QDir::toNativeSeparators(path);
    if (auto whole = toBig5(native)) return *whole;
    QByteArray r;
    for (qsizetype i = 0; i < native.size();) {
        // A character beyond the first plane is two UTF-16 units, and still one substitute.
        const qsizetype n =
            native[i].isHighSurrogate() && i + 1 < native.size() && native[i + 1].isLowSurrogate() ? 2 : 1;
        // Converting each character alone keeps a failure to one substitute instead of losing the
        // whole path.
        if (auto one = toBig5(native.mid(i, n)))
            r += *one;
        else
            r += kMessageSubstitute;
        i += n;
    }
    return r;
}

} // namespace taly::text

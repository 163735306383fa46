#include "claims/xmltokenizer.h"

#include "core/errors.h"
#include "core/filereading.h"
#include "core/text.h"
#include "platform/memory.h"
#include "platform/regularfile.h"

#include <QFile>
#include <QFileInfo>

#include <bit>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace taly {
namespace {

inline unsigned char u8(char c) {
    return static_cast<unsigned char>(c);
}
inline bool isBreak(char c) {
    return c == '\r' || c == '\n';
}
inline const char* afterBreak(const char* p, const char* end) {
    return p + ((*p == '\r' && p + 1 < end && p[1] == '\n') ? 2 : 1);
}

// Bytes that go on a token wherever they stand: above the blank, and neither "<" nor ">". The
// other bytes of 32 or less are token bytes only inside a line; at its ends they are trimmed.
constexpr std::array<bool, 256> kTokenByte = [] {
    std::array<bool, 256> t{};
    for (int c = 0x21; c < 256; ++c)
        t[static_cast<size_t>(c)] = c != '<' && c != '>';
    return t;
}();

// True when nothing but bytes of 32 or less stands from p to the end of its line: p is then past
// the end of the trimmed line.
bool restOfLineBlank(const char* p, const char* end) {
    for (; p < end && u8(*p) <= 0x20; ++p)
        if (isBreak(*p)) return true;
    return p == end;
}

// The declaration as it is compared: lower case, every blank removed.
constexpr char kDeclaration[] = "<?xmlversion=\"1.0\"encoding=\"big5\"?>";
static_assert(sizeof(kDeclaration) - 1 == 35);

// 64 bytes as bit masks, bit i for byte i.
struct Window {
    std::uint64_t stop = 0;  // no token byte: 32 or less, "<" or ">"
    std::uint64_t angle = 0; // "<" or ">"
    std::uint64_t pass = 0;  // passed over before a token in the plain case: "<", blank, CR, LF
    // The bytes that tell the readers' tags apart.
    std::uint64_t p = 0, d = 0, slash = 0;
    std::uint64_t nonZero = 0;   // "1" to "9"
    std::uint64_t threeFour = 0; // "3" or "4"
    std::uint64_t word = 0;      // "a" to "z" but "x": after a d, no number can follow
};

Window classify(const char* p) {
    Window w;
#ifdef __SSE2__
    const __m128i blank = _mm_set1_epi8(0x20), two = _mm_set1_epi8(2), gt = _mm_set1_epi8('>'),
                  lt = _mm_set1_epi8('<'), cr = _mm_set1_epi8('\r'), lf = _mm_set1_epi8('\n');
    for (int k = 0; k < 4; ++k) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
        const auto bits = [k](__m128i m) {
            return static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(m))) << (16 * k);
        };
        const __m128i angle = _mm_cmpeq_epi8(_mm_or_si128(x, two), gt); // "<" | 2 is ">"
        const __m128i low = _mm_cmpeq_epi8(_mm_min_epu8(x, blank), x);  // 32 or less
        const __m128i pass = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(x, lt), _mm_cmpeq_epi8(x, blank)),
                                          _mm_or_si128(_mm_cmpeq_epi8(x, cr), _mm_cmpeq_epi8(x, lf)));
        w.stop |= bits(_mm_or_si128(low, angle));
        w.angle |= bits(angle);
        w.pass |= bits(pass);
        const auto eq = [&x](char c) { return _mm_cmpeq_epi8(x, _mm_set1_epi8(c)); };
        // c - lo <= n, unsigned: c lies in lo to lo + n.
        const auto in = [&x](char lo, char n) {
            const __m128i off = _mm_sub_epi8(x, _mm_set1_epi8(lo));
            return _mm_cmpeq_epi8(_mm_min_epu8(off, _mm_set1_epi8(n)), off);
        };
        w.p |= bits(eq('p'));
        w.d |= bits(eq('d'));
        w.slash |= bits(eq('/'));
        w.nonZero |= bits(in('1', 8));
        w.threeFour |= bits(in('3', 1));
        w.word |= bits(_mm_andnot_si128(eq('x'), in('a', 25)));
    }
#else
    for (int i = 0; i < 64; ++i) {
        const std::uint64_t bit = std::uint64_t(1) << i;
        const char c = p[i];
        if (!kTokenByte[u8(c)]) w.stop |= bit;
        if (c == '<' || c == '>') w.angle |= bit;
        if (c == '<' || c == ' ' || isBreak(c)) w.pass |= bit;
        if (c == 'p') w.p |= bit;
        if (c == 'd') w.d |= bit;
        if (c == '/') w.slash |= bit;
        if (c >= '1' && c <= '9') w.nonZero |= bit;
        if (c == '3' || c == '4') w.threeFour |= bit;
        if (c >= 'a' && c <= 'z' && c != 'x') w.word |= bit;
    }
#endif
    return w;
}

} // namespace

XmlScanState::XmlScanState() = default;
XmlScanState::XmlScanState(XmlScanState&&) noexcept = default;
XmlScanState& XmlScanState::operator=(XmlScanState&&) noexcept = default;
XmlScanState::~XmlScanState() = default;

XmlScanState::XmlScanState(QByteArray bytes) : m_data(std::move(bytes)) {
    m_pos = m_indexAt = m_data.constData();
    m_hasLine = !m_data.isEmpty();
}

XmlScanState XmlScanState::load(const QString& path) {
    QFile file(path);
    openForReading(file); // a FIFO would wait for a writer: only a regular file
    // Read, not mapped: a claim file on a stick pulled out or a share cut off during the read
    // must give a read error, not stop the program.
    const qint64 size = file.size();
    QByteArray bytes(size, Qt::Uninitialized);
    // A fault per small page of a fresh buffer would cost more than the read itself.
    platform::adviseLargePages(bytes.data(), static_cast<std::size_t>(size));
    bytes.truncate(readFull(file, bytes.data(), size)); // cut short meanwhile: what is there is the file
    if (size == 0) bytes = file.readAll(); // files that report no size, such as those under /proc
    if (file.error() != QFileDevice::NoError) throw Error("Disk read error");
    return XmlScanState(std::move(bytes));
}

// The index follows from the position: each line break before it that has bytes after it. It is
// counted only when asked for, from where it was counted last.
std::int32_t XmlScanState::lineIndex() const {
    if (!m_hasLine) return m_index;
    const char* const end = dataEnd();
    for (const char* p = m_indexAt; p < m_pos;) {
        if (!isBreak(*p)) {
            ++p;
            continue;
        }
        p = afterBreak(p, end);
        if (p < end) ++m_index;
    }
    m_indexAt = m_pos;
    return m_index;
}

QByteArray XmlScanState::currentLine() const {
    if (!m_hasLine) return {};
    const char* const end = dataEnd();
    const char* b = m_pos;
    while (b < end && u8(*b) <= 0x20 && !isBreak(*b))
        ++b;
    const char* e = b;
    while (e < end && !isBreak(*e))
        ++e;
    while (e > b && u8(e[-1]) <= 0x20)
        --e;
    return QByteArray(b, e - b);
}

// Passes over bytes of 32 or less from p, line breaks included; line is then the start of the
// current line. False when the input ends first: the scan then rests on the last line.
bool XmlScanState::passBlank(const char*& p, const char*& line) {
    const char* const end = dataEnd();
    for (;;) {
        while (p < end && u8(*p) <= 0x20 && !isBreak(*p))
            ++p;
        if (p == end) return false;
        if (!isBreak(*p)) return true;
        p = afterBreak(p, end);
        if (p == end) return false; // a break at the very end starts no line
        line = p;
    }
}

bool MatchXmlHeader(XmlScanState& state) {
    if (!state.m_hasLine) return false;
    const char* const end = state.dataEnd();
    const char* p = state.m_pos;
    while (p < end && u8(*p) <= 0x20 && !isBreak(*p))
        ++p;
    if (p == end || isBreak(*p)) return false; // line 0 is empty
    for (const char* c = kDeclaration; *c; ++c) {
        while (p < end && *p == ' ')
            ++p; // blanks only; a tab is no gap
        // Past the trimmed line stand only bytes of 32 or less, which match no declaration byte.
        if (p == end) return false;
        char b = *p;
        if (b >= 'A' && b <= 'Z') b = char(b + 32);
        if (b != *c) return false;
        ++p;
    }
    state.m_planStarts = 0;
    // The rest of the line keeps its bytes as stored: folding it would change the case of every
    // value in a claim file written as one line.
    if (!restOfLineBlank(p, end)) {
        state.m_pos = p;
        return true;
    }
    while (p < end && !isBreak(*p))
        ++p;
    if (p < end) p = afterBreak(p, end);
    state.m_index = 1; // also when no line follows
    state.m_hasLine = p < end;
    state.m_pos = state.m_indexAt = p;
    return true;
}

// The next token by the full rules.
QByteArrayView XmlScanState::take() {
    if (!m_hasLine) return {};
    const char* const end = dataEnd();
    const char* p = m_pos;
    // Where the current line starts for the caller when no token comes: the lines passed over
    // are left as they were.
    const char* line = p;
    if (!passBlank(p, line)) {
        m_pos = line;
        return {};
    }
    // Skip the "<" and blanks before the token; they may run over line ends.
    for (;;) {
        const char c = *p;
        if (c == '<' || c == ' ') {
            if (++p == end) {
                m_pos = line;
                return {};
            }
            continue;
        }
        if (u8(c) > 0x20) break;
        // A control byte inside the line starts the token; at the line's end the skip goes on.
        if (!isBreak(c) && !restOfLineBlank(p, end)) break;
        if (!passBlank(p, line)) {
            m_pos = line;
            return {};
        }
    }
    if (*p == '>') {
        m_pos = line; // left in place, so every later call ends here too
        return {};
    }

    // Collect up to a separator. A token that reaches the end of a line goes on with the first
    // byte of the next non-empty line; only then are its pieces copied together.
    const char* start = p;
    QByteArrayView first; // the token up to its first line end, while nothing joins it
    bool joined = false;  // m_joined holds the token so far
    for (;;) {
        while (p < end && kTokenByte[u8(*p)])
            ++p;
        if (p < end) {
            const char c = *p;
            if (c == '<' || c == '>') break;
            if (!isBreak(c) && !restOfLineBlank(p, end)) {
                if (c == ' ') break;
                ++p; // a control byte inside the line
                continue;
            }
        }
        const QByteArrayView piece(start, p - start);
        if (joined) {
            m_joined.append(piece);
        } else if (first.data()) {
            m_joined.resize(0);
            m_joined.append(first).append(piece);
            joined = true;
        } else {
            first = piece;
        }
        if (!passBlank(p, line)) {
            m_pos = end; // the token ends at the end of the input; its line is used up
            return joined ? QByteArrayView(m_joined) : first;
        }
        start = p;
    }
    m_pos = p + 1; // the separator goes with the token
    const QByteArrayView piece(start, p - start);
    if (joined) return m_joined.append(piece);
    if (!first.data()) return piece;
    if (piece.isEmpty()) return first;
    m_joined.resize(0);
    return m_joined.append(first).append(piece);
}

// Finds the tokens of the 64 bytes at the position that the plain case gives. Masks of the
// bytes find them all at once; taking tokens one by one, each would wait on the loads and
// compares that found the one before. False when the next token is no plain one, or the input
// has fewer than 64 bytes left.
bool XmlScanState::plan() {
    m_planStarts = 0;
    const char* const q = m_pos;
    if (!m_hasLine || dataEnd() - q < 64) return false;
    const Window w = classify(q);
    const std::uint64_t token = ~w.stop;
    // The scan starts afresh at q, so bit 0 may start a token.
    std::uint64_t starts = token & ~(token << 1);
    std::uint64_t ends = w.stop & (token << 1); // the byte after each token
    // The plain case holds up to the first byte the full rules must see: one other than "<",
    // blank or line break between tokens, or a token not ended by "<" or ">".
    const std::uint64_t odd = (w.stop & ~ends & ~w.pass) | (ends & ~w.angle);
    if (odd) ends &= (odd & (~odd + 1)) - 1; // the ends below the first odd byte
    if (!ends) return false;
    m_planLast = std::bit_width(ends) - 1;
    starts &= (std::uint64_t(1) << m_planLast) - 1; // tokens that end here
    m_planBase = q;
    m_planStarts = starts;
    m_planEnds = ends;
    // By the bytes at a token's start, the one after it and the one after that (bit i of
    // x >> k is byte i + k). A token with two bytes has its end two bytes after its start.
    const std::uint64_t next = 1, second = 2;
    // A d child (d, then anything but a lower-case letter other than x, which no number can
    // begin with), "pd..." and "/dd...".
    m_planFilter[static_cast<size_t>(Filter::Case)] =
        starts &
        ((w.d & ~(w.word >> next)) | (w.p & (w.d >> next)) | (w.slash & (w.d >> next) & (w.d >> second)));
    // p followed by 1 to 9 is a child other than p3 and p4 unless it is "p3" or "p4" alone: a
    // longer number is 10 or more, and anything else after the digit is no number at all.
    m_planFilter[static_cast<size_t>(Filter::Order)] =
        starts & ((w.p & ~(w.nonZero >> next)) | (w.p & (w.threeFour >> next) & (ends >> second)) |
                  (w.slash & (w.p >> next) & (w.d >> second)));
    return true;
}

QByteArray NextTag(XmlScanState& state) {
    return nextToken(state).toByteArray();
}

bool FindTag(XmlScanState& state, QByteArrayView name) {
    for (;;) {
        const QByteArrayView token = nextToken(state);
        if (token.isEmpty()) return false;
        if (token == name) return true;
    }
}

// The other forms of childNumber, by the platform's lenient rule. A token holds no blank, so a
// rest that begins with neither a digit, a sign, "$" nor "x" is no number ("dhead", "pdata").
std::int32_t childNumberByRule(QByteArrayView token) {
    if (token.size() < 2) return 0;
    const char c = token[1];
    if (!(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '$' && c != 'x' && c != 'X') return 0;
    return text::toIntDef(QByteArray::fromRawData(token.data() + 1, token.size() - 1), 0);
}

} // namespace taly

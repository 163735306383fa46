#include "claims/xmltokenizer.h"

#include "core/errors.h"
#include "core/filereading.h"
#include "core/text.h"
#include "platform/regularfile.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <bit>
#include <cstring>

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
// Bytes that go on a token wherever they stand: above the blank, and neither "<" nor ">". The
// other bytes of 32 or less are token bytes only inside a line; at its ends they are trimmed.
constexpr std::array<bool, 256> kTokenByte = [] {
    std::array<bool, 256> t{};
    for (int c = 0x21; c < 256; ++c)
        t[static_cast<size_t>(c)] = c != '<' && c != '>';
    return t;
}();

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
    m_pos = m_indexAt = m_mark = m_data.constData();
    m_end = m_data.constData() + m_data.size();
    m_hasLine = !m_data.isEmpty();
}

XmlScanState XmlScanState::load(const QString& path, qint64 chunkSize) {
    XmlScanState s;
    s.m_file = std::make_unique<QFile>(path);
    openForReading(*s.m_file); // a FIFO would wait for a writer: only a regular file
    s.m_chunk = std::max<qint64>(1, chunkSize);
    s.m_margin = s.m_chunk / 8;
    // The file is what it held when opened, as far as it can be read: bytes written on meanwhile
    // are not read. Files that report no size, such as those under /proc, are read to their end.
    const qint64 size = s.m_file->size();
    s.m_left = size > 0 ? size : -1;
    const qint64 capacity = s.m_chunk + s.m_margin;
    s.m_data = QByteArray(size > 0 ? std::min(capacity, size) : capacity, Qt::Uninitialized);
    s.m_pos = s.m_indexAt = s.m_mark = s.m_end = s.m_data.constData();
    s.m_final = false;
    s.readInto(s.m_data.data(), s.m_data.size());
    s.m_hasLine = s.m_end > s.m_data.constData();
    return s;
}

// Reads up to room bytes at the end of those held, at the end of the buffer.
void XmlScanState::readInto(char* at, qint64 room) {
    const qint64 want = m_left < 0 ? room : std::min(room, m_left);
    const qint64 got = readFull(*m_file, at, want);
    if (m_file->error() != QFileDevice::NoError) throw Error("Disk read error");
    m_end = at + got;
    if (m_left >= 0) m_left -= got;
    if (got < want || m_left == 0) { // cut short meanwhile: what is there is the file
        m_final = true;
        m_file.reset();
    }
}

// Reads on: at least a chunk, and at least as much as is kept, so that a token or a case that
// outgrows the buffer is scanned again only a bounded number of times; never more than the file
// has left. The bytes from the position
// (and from a plan not yet used up) are kept; those before it move or go only when no view that
// the caller may still hold lies in them, else the buffer is kept whole until release().
void XmlScanState::extend() {
    countLines(); // the index no longer needs the bytes before the position
    const char* const base = m_data.constData();
    const char* const keep = m_planStarts ? std::min(m_planBase, m_pos) : m_pos;
    const qint64 kept = m_end - keep;
    const qint64 need = m_left < 0 ? std::max(m_chunk, kept) : std::min(std::max(m_chunk, kept), m_left);
    const qint64 capacity = m_data.size();
    const char* newBase = base;
    if (capacity - (m_end - base) < need) {
        if (m_pos == m_mark && capacity >= kept + need) {
            std::memmove(m_data.data(), keep, static_cast<size_t>(kept));
        } else {
            QByteArray next(std::max(capacity, kept + need), Qt::Uninitialized);
            std::memcpy(next.data(), keep, static_cast<size_t>(kept));
            if (m_pos != m_mark) m_retired.push_back(std::move(m_data));
            m_data = std::move(next);
        }
        newBase = m_data.constData();
        const auto moved = [&](const char* p) { return newBase + (p - keep); };
        m_pos = moved(m_pos);
        m_indexAt = m_pos;
        m_mark = m_pos; // the views handed out before lie in the old bytes, which stay until release()
        if (m_planStarts) m_planBase = moved(m_planBase);
        m_end = newBase + kept;
    }
    char* const at = m_data.data() + (m_end - newBase);
    const qint64 room = m_data.size() - (m_end - newBase);
    readInto(at, room);
}

// The index follows from the position: each line break before it that has bytes after it. It is
// counted only when asked for or before the bytes go, from where it was counted last. The
// position never stands inside a CR LF, nor just after a break whose next byte was not read, so
// the bytes held suffice.
void XmlScanState::countLines() const {
    if (!m_hasLine) return;
    const char* p = m_indexAt;
    const char* const to = m_pos;
    std::int64_t n = 0;
#ifdef __SSE2__
    // A LF, or a CR that no LF follows, is a break: counted 16 bytes at a time, per byte lane for
    // up to 255 rounds.
    const __m128i cr = _mm_set1_epi8('\r'), lf = _mm_set1_epi8('\n'), zero = _mm_setzero_si128();
    while (to - p > 16) {
        const std::int64_t rounds = std::min<std::int64_t>((to - p - 1) / 16, 255);
        __m128i sum = zero;
        for (std::int64_t r = 0; r < rounds; ++r, p += 16) {
            const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            const __m128i after = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 1));
            sum = _mm_sub_epi8(sum, _mm_cmpeq_epi8(x, lf));
            sum = _mm_sub_epi8(sum, _mm_andnot_si128(_mm_cmpeq_epi8(after, lf), _mm_cmpeq_epi8(x, cr)));
        }
        const __m128i total = _mm_sad_epu8(sum, zero);
        n += _mm_cvtsi128_si32(total) + _mm_cvtsi128_si32(_mm_srli_si128(total, 8));
    }
#endif
    for (; p < to; ++p)
        if (*p == '\n' || (*p == '\r' && !(p + 1 < m_end && p[1] == '\n'))) ++n;
    // A break that ends the input starts no line.
    if (to == m_end && to > m_indexAt && isBreak(to[-1])) --n;
    m_index += static_cast<std::int32_t>(n);
    m_indexAt = to;
}

std::int32_t XmlScanState::lineIndex() const {
    countLines();
    return m_index;
}

QByteArray XmlScanState::currentLine() const {
    for (;;) {
        try {
            return lineHeld();
        } catch (const MoreInput&) {
            // Reading on changes what is held, not what the state stands for.
            const_cast<XmlScanState*>(this)->extend();
        }
    }
}

QByteArray XmlScanState::lineHeld() const {
    if (!m_hasLine) return {};
    const char* b = m_pos;
    while (!atEnd(b) && u8(*b) <= 0x20 && !isBreak(*b))
        ++b;
    const char* e = b;
    while (!atEnd(e) && !isBreak(*e))
        ++e;
    while (e > b && u8(e[-1]) <= 0x20)
        --e;
    return QByteArray(b, e - b);
}

// True when nothing but bytes of 32 or less stands from p to the end of its line: p is then past
// the end of the trimmed line.
bool XmlScanState::restOfLineBlank(const char* p) const {
    for (;; ++p) {
        if (atEnd(p)) return true;
        if (u8(*p) > 0x20) return false;
        if (isBreak(*p)) return true;
    }
}

// Passes over bytes of 32 or less from p, line breaks included; line is then the start of the
// current line. False when the input ends first: the scan then rests on the last line.
bool XmlScanState::passBlank(const char*& p, const char*& line) const {
    for (;;) {
        while (!atEnd(p) && u8(*p) <= 0x20 && !isBreak(*p))
            ++p;
        if (atEnd(p)) return false;
        if (!isBreak(*p)) return true;
        p = afterBreak(p);
        if (atEnd(p)) return false; // a break at the very end starts no line
        line = p;
    }
}

bool MatchXmlHeader(XmlScanState& state) {
    for (;;) {
        try {
            return state.matchHeader();
        } catch (const XmlScanState::MoreInput&) {
            state.extend();
        }
    }
}

bool XmlScanState::matchHeader() {
    if (!m_hasLine) return false;
    const char* p = m_pos;
    while (!atEnd(p) && u8(*p) <= 0x20 && !isBreak(*p))
        ++p;
    if (atEnd(p) || isBreak(*p)) return false; // line 0 is empty
    for (const char* c = kDeclaration; *c; ++c) {
        while (!atEnd(p) && *p == ' ')
            ++p; // blanks only; a tab is no gap
        // Past the trimmed line stand only bytes of 32 or less, which match no declaration byte.
        if (atEnd(p)) return false;
        char b = *p;
        if (b >= 'A' && b <= 'Z') b = char(b + 32);
        if (b != *c) return false;
        ++p;
    }
    // The rest of the line keeps its bytes as stored: folding it would change the case of every
    // value in a claim file written as one line.
    if (!restOfLineBlank(p)) {
        m_planStarts = 0;
        m_pos = p;
        return true;
    }
    while (!atEnd(p) && !isBreak(*p))
        ++p;
    if (!atEnd(p)) p = afterBreak(p);
    m_planStarts = 0;
    m_index = 1; // also when no line follows
    m_hasLine = !atEnd(p);
    m_pos = m_indexAt = p;
    return true;
}

QByteArrayView XmlScanState::take() {
    for (;;) {
        try {
            return takeHeld();
        } catch (const MoreInput&) {
            extend();
        }
    }
}

// The next token by the full rules.
QByteArrayView XmlScanState::takeHeld() {
    if (!m_hasLine) return {};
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
            if (atEnd(++p)) {
                m_pos = line;
                return {};
            }
            continue;
        }
        if (u8(c) > 0x20) break;
        // A control byte inside the line starts the token; at the line's end the skip goes on.
        if (!isBreak(c) && !restOfLineBlank(p)) break;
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
        while (!atEnd(p) && kTokenByte[u8(*p)])
            ++p;
        if (!atEnd(p)) {
            const char c = *p;
            if (c == '<' || c == '>') break;
            if (!isBreak(c) && !restOfLineBlank(p)) {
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
            m_pos = m_end; // the token ends at the end of the input; its line is used up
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
    if (!m_hasLine) return false;
    while (m_end - m_pos < 64 && !m_final)
        extend();
    const char* const q = m_pos;
    if (m_end - q < 64) return false;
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

#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

class QFile;

// The lexical layer of the XML claim file: the declaration line, and tokens cut at "<", ">" and
// the blank. Not an XML parser; the readers give the token sequence its meaning.
namespace taly {

// The lines of one claim file with the scan's place in them. The bytes are walked once: the
// current line is a position in the bytes, its end is found only when the scan reaches it, and
// consuming a token moves the position. A token is a view into the bytes, so a file that is one
// line of many megabytes costs no copy per token.
//
// A state loaded from a file holds only part of it: what the scan has yet to pass, read in chunks
// into one buffer that is reused. Whatever looks at a byte past what is held reads on first, so
// every answer is the one the whole file gives. A view handed out stays valid until release().
class XmlScanState {
  public:
    XmlScanState();
    explicit XmlScanState(QByteArray bytes);
    XmlScanState(XmlScanState&&) noexcept;
    XmlScanState& operator=(XmlScanState&&) noexcept;
    ~XmlScanState();

    // The file, opened for reading only and read in chunks of about chunkSize bytes as the scan
    // goes (not mapped: a file cut short meanwhile must give a read error). Raises "File not
    // found", "File access denied" or, here or at a later read, "Disk read error".
    static XmlScanState load(const QString& path, qint64 chunkSize);

    // The caller holds no view handed out so far: the bytes behind them may be dropped or reused.
    void release() {
        m_mark = m_pos;
        if (!m_retired.empty()) m_retired.clear();
        // Read on ahead of a case rather than inside it, where the buffer could not be reused.
        if (!m_final && m_end - m_pos < m_margin) extend();
    }

    // 0-based index of the current line; at or past the number of lines once they are used up.
    std::int32_t lineIndex() const;
    // What is left of the current line, without its leading and trailing bytes of value 32 or
    // less; empty past the last line.
    QByteArray currentLine() const;
    // True when the view lies in the bytes held, and so stays valid until release(); a token
    // that ran on over line ends lives only until the next call.
    bool holds(QByteArrayView v) const {
        return v.isEmpty() || (v.data() >= m_data.constData() && v.data() + v.size() <= m_end);
    }

    // The tokens a reader acts on where it stands. A filter only ever leaves out tokens that its
    // reader passes over, and it may let others through: the reader still tests each token.
    enum class Filter {
        // Inside a ddata outside its orders: d children, "pdata" and "/ddata".
        Case,
        // Inside a pdata: p3, p4 and "/pdata".
        Order,
    };

  private:
    friend bool MatchXmlHeader(XmlScanState& state);
    friend QByteArrayView nextToken(XmlScanState& state);
    friend QByteArrayView nextToken(XmlScanState& state, Filter filter);

    // Thrown where a scan reaches the end of the bytes held before the end of the file; the step
    // is then taken again from its start once more bytes are held.
    struct MoreInput {};
    // True at the end of the input; at the end of the bytes held but not of the file, MoreInput.
    bool atEnd(const char* p) const {
        if (p < m_end) return false;
        if (m_final) return true;
        throw MoreInput{};
    }
    const char* afterBreak(const char* p) const {
        return p + ((*p == '\r' && !atEnd(p + 1) && p[1] == '\n') ? 2 : 1);
    }
    bool restOfLineBlank(const char* p) const;
    bool passBlank(const char*& p, const char*& line) const;
    QByteArrayView take();
    QByteArrayView takeHeld();
    bool matchHeader();
    QByteArray lineHeld() const;
    bool plan();
    void countLines() const;
    void extend();
    void readInto(char* at, qint64 room);

    QByteArray m_data;                 // the bytes held; from m_data to m_end they are read
    const char* m_end = nullptr;       // end of the bytes read
    bool m_final = true;               // m_end is the end of the input
    std::unique_ptr<QFile> m_file;     // what is left to read
    qint64 m_left = -1;                // bytes of the file not yet read; -1 for a file of no known size
    qint64 m_chunk = 0;                // bytes read at a time
    qint64 m_margin = 0;               // release() reads on when fewer are left
    const char* m_mark = nullptr;      // the position at the last release(): no view lies before it
    std::vector<QByteArray> m_retired; // buffers that views handed out since release() lie in
    const char* m_pos = nullptr;       // start of what is left of the current line
    bool m_hasLine = false;            // the index names a line
    // The line index as counted up to m_indexAt; past the last line, the index itself.
    mutable std::int32_t m_index = 0;
    mutable const char* m_indexAt = nullptr;
    QByteArray m_joined; // a token that ran on over line ends

    // Tokens found ahead of the position in the plain case: only "<", blanks and line breaks
    // before each, and a "<" or ">" after it. They are taken in order, each from where the one
    // before it ended, as bits of the 64 bytes from m_planBase: bit i of m_planStarts is a token
    // that starts at byte i and is not yet taken, bit i of m_planEnds the separator after one.
    // m_planFilter holds, per filter, the starts of the tokens that the filter lets through.
    QByteArrayView handOut(int start) {
        const std::uint64_t above = m_planEnds & (~std::uint64_t(0) << start);
        const int end = __builtin_ctzll(above); // a planned token always ends in the window
        m_planStarts &= end == 63 ? 0 : ~std::uint64_t(0) << (end + 1);
        m_pos = m_planBase + end + 1; // the "<" or ">" after it goes with it
        return QByteArrayView(m_planBase + start, end - start);
    }
    // Every planned token left is passed over: the position goes past the last one.
    void passPlanned() {
        m_pos = m_planBase + m_planLast + 1;
        m_planStarts = 0;
    }
    const char* m_planBase = nullptr;
    std::uint64_t m_planStarts = 0;
    std::uint64_t m_planEnds = 0;
    std::array<std::uint64_t, 2> m_planFilter{};
    int m_planLast = 0; // the separator after the last planned token
};

// Tests line 0 against the declaration <?xml version="1.0" encoding="big5"?> (letters in any case,
// blanks anywhere in it). On a match what follows the declaration on line 0 becomes that line and
// the scan starts there, or at line 1 when nothing follows.
bool MatchXmlHeader(XmlScanState& state);

// The next token, consumed; the empty text at the end of the input. A ">" where a token would
// begin is left in place, so it ends the input for good.
QByteArray NextTag(XmlScanState& state);

// As NextTag, but the token is a view that stays valid until the next call on the same state.
// Inline: it runs once per token, and planned tokens need only be handed out.
inline QByteArrayView nextToken(XmlScanState& state) {
    if (!state.m_planStarts && !state.plan()) return state.take();
    return state.handOut(__builtin_ctzll(state.m_planStarts));
}

// As nextToken, but tokens that the filter leaves out are passed over, consumed as if read.
inline QByteArrayView nextToken(XmlScanState& state, XmlScanState::Filter filter) {
    for (;;) {
        if (!state.m_planStarts && !state.plan()) return state.take();
        const std::uint64_t wanted = state.m_planStarts & state.m_planFilter[static_cast<size_t>(filter)];
        if (wanted) return state.handOut(__builtin_ctzll(wanted));
        state.passPlanned();
    }
}

// Reads tokens until one equals name exactly (true) or the input ends (false).
bool FindTag(XmlScanState& state, QByteArrayView name);

std::int32_t childNumberByRule(QByteArrayView token);

// The number that a child tag such as "d01" or "t+3" carries after its first byte, 0 when the
// rest is no whole number. One or two plain digits, as nearly every tag has, are read here.
inline std::int32_t childNumber(QByteArrayView token) {
    const qsizetype n = token.size();
    if (n < 2) return 0;
    const unsigned a = static_cast<unsigned char>(token[1]) - unsigned('0');
    if (a <= 9) {
        if (n == 2) return static_cast<std::int32_t>(a);
        const unsigned b = static_cast<unsigned char>(token[2]) - unsigned('0');
        if (n == 3 && b <= 9) return static_cast<std::int32_t>(a * 10 + b);
    }
    return childNumberByRule(token);
}

} // namespace taly

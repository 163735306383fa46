#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <array>
#include <cstdint>

// The lexical layer of the XML claim file: the declaration line, and tokens cut at "<", ">" and
// the blank. Not an XML parser; the readers give the token sequence its meaning.
namespace taly {

// The lines of one claim file with the scan's place in them. The file's bytes are held once and
// walked once: the current line is a position in the bytes, its end is found only when the scan
// reaches it, and consuming a token moves the position. A token is a view into the bytes, so a
// file that is one line of many megabytes costs no copy per token.
class XmlScanState {
  public:
    XmlScanState();
    explicit XmlScanState(QByteArray bytes);
    XmlScanState(XmlScanState&&) noexcept;
    XmlScanState& operator=(XmlScanState&&) noexcept;
    ~XmlScanState();

    // The whole file, opened for reading only: mapped into memory where the system allows it,
    // read otherwise. Raises "File not found", "File access denied" or "Disk read error".
    static XmlScanState load(const QString& path);

    // 0-based index of the current line; at or past the number of lines once they are used up.
    std::int32_t lineIndex() const;
    // What is left of the current line, without its leading and trailing bytes of value 32 or
    // less; empty past the last line.
    QByteArray currentLine() const;
    // True when the view lies in the file's bytes, and so stays valid as long as this state;
    // a token that ran on over line ends lives only until the next call.
    bool holds(QByteArrayView v) const {
        return v.isEmpty() ||
               (v.data() >= m_data.constData() && v.data() + v.size() <= m_data.constData() + m_data.size());
    }

  private:
    friend bool MatchXmlHeader(XmlScanState& state);
    friend QByteArrayView nextToken(XmlScanState& state);

    const char* dataEnd() const { return m_data.constData() + m_data.size(); }
    bool passBlank(const char*& p, const char*& line);
    QByteArrayView take();
    bool plan();

    QByteArray m_data;
    const char* m_pos = nullptr; // start of what is left of the current line
    bool m_hasLine = false;      // the index names a line
    // The line index as counted up to m_indexAt; past the last line, the index itself.
    mutable std::int32_t m_index = 0;
    mutable const char* m_indexAt = nullptr;
    QByteArray m_joined; // a token that ran on over line ends

    // Tokens found ahead of the position in the plain case: only "<", blanks and line breaks
    // before each, and a "<" or ">" after it. They are taken in order, each from where the one
    // before it ended.
    struct Planned {
        const char* start;
        qsizetype size;
    };
    static constexpr int kPlanned = 32; // a window of 64 bytes holds no more
    std::array<Planned, kPlanned> m_planned;
    int m_plannedAt = 0;
    int m_plannedCount = 0;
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
    if (state.m_plannedAt == state.m_plannedCount && !state.plan()) return state.take();
    const XmlScanState::Planned& t = state.m_planned[static_cast<size_t>(state.m_plannedAt++)];
    state.m_pos = t.start + t.size + 1; // the "<" or ">" after it goes with it
    return QByteArrayView(t.start, t.size);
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

#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <cstdint>

// The lexical layer of the XML claim file: the declaration line, and tokens cut at "<", ">" and
// the blank. Not an XML parser; the readers give the token sequence its meaning.
namespace taly {

// The lines of one claim file with the scan's place in them. The file's bytes are held once and
// lines are found as the scan reaches them (split at CR, LF or CR LF; a last line without a break
// counts), so a file that is one line of many megabytes costs no copy per token: the current
// line is a position in the bytes, and consuming a token moves it.
class XmlScanState {
  public:
    XmlScanState() = default;
    explicit XmlScanState(QByteArray bytes);

    // The whole file, opened for reading only. Raises "File not found", "File access denied" or
    // "Disk read error".
    static XmlScanState load(const QString& path);

    // 0-based index of the current line; at or past the number of lines once they are used up.
    std::int32_t lineIndex() const { return m_index; }
    // What is left of the current line, without its leading and trailing bytes of value 32 or
    // less; empty past the last line.
    QByteArray currentLine() const;

  private:
    friend bool MatchXmlHeader(XmlScanState& state);
    friend QByteArrayView nextToken(XmlScanState& state);

    void enterLine(qsizetype start);
    void advance();
    bool isLastLine() const { return m_next >= m_data.size(); }
    qsizetype firstByte(qsizetype from) const;
    bool nextNonEmptyLine(qsizetype& i);

    QByteArray m_data;
    std::int32_t m_index = 0;
    bool m_hasLine = false; // the index names a line
    qsizetype m_begin = 0;  // start of what is left of the current line
    qsizetype m_end = 0;    // end of the current line without its trailing bytes <= 32
    qsizetype m_next = 0;   // start of the following line; the data's size when there is none
    QByteArray m_joined;    // a token that ran on over line ends
};

// Tests line 0 against the declaration <?xml version="1.0" encoding="big5"?> (letters in any case,
// blanks anywhere in it). On a match what follows the declaration on line 0 becomes that line and
// the scan starts there, or at line 1 when nothing follows.
bool MatchXmlHeader(XmlScanState& state);

// The next token, consumed; the empty text at the end of the input. A ">" where a token would
// begin is left in place, so it ends the input for good.
QByteArray NextTag(XmlScanState& state);

// As NextTag, but the token is a view that stays valid until the next call on the same state.
QByteArrayView nextToken(XmlScanState& state);

// Reads tokens until one equals name exactly (true) or the input ends (false).
bool FindTag(XmlScanState& state, QByteArrayView name);

// The number that a child tag such as "d01" or "t+3" carries after its first byte, 0 when the
// rest is no whole number.
std::int32_t childNumber(QByteArrayView token);

} // namespace taly

#include "claims/xmltokenizer.h"

#include "app/errors.h"
#include "app/text.h"

#include <QFile>
#include <QFileInfo>

#include <cstring>

namespace taly {
namespace {

inline bool isSpaceOrControl(char c) {
    return static_cast<unsigned char>(c) <= 0x20;
}

// The declaration as it is compared: lower case, every blank removed.
constexpr char kDeclaration[] = "<?xmlversion=\"1.0\"encoding=\"big5\"?>";
static_assert(sizeof(kDeclaration) - 1 == 35);

} // namespace

XmlScanState::XmlScanState(QByteArray bytes) : m_data(std::move(bytes)) {
    enterLine(0);
}

XmlScanState XmlScanState::load(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (!QFileInfo::exists(path)) throw Error("File not found");
        throw Error("File access denied");
    }
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) throw Error("Disk read error");
    return XmlScanState(std::move(bytes));
}

QByteArray XmlScanState::currentLine() const {
    if (!m_hasLine) return {};
    const qsizetype b = firstByte(m_begin);
    return m_data.mid(b, m_end - b);
}

void XmlScanState::enterLine(qsizetype start) {
    const qsizetype size = m_data.size();
    m_hasLine = start < size;
    if (!m_hasLine) {
        m_begin = m_end = m_next = size;
        return;
    }
    const char* d = m_data.constData();
    qsizetype stop = start;
    while (stop < size && d[stop] != '\r' && d[stop] != '\n')
        ++stop;
    if (stop == size)
        m_next = size;
    else
        m_next = stop + ((d[stop] == '\r' && stop + 1 < size && d[stop + 1] == '\n') ? 2 : 1);
    while (stop > start && isSpaceOrControl(d[stop - 1]))
        --stop;
    m_begin = start;
    m_end = stop;
}

void XmlScanState::advance() {
    ++m_index;
    enterLine(m_next);
}

qsizetype XmlScanState::firstByte(qsizetype from) const {
    const char* d = m_data.constData();
    while (from < m_end && isSpaceOrControl(d[from]))
        ++from;
    return from;
}

// Moves on to the next line that is not empty after trimming, with i at its first byte; false
// when the lines run out (the index then rests on the last line).
bool XmlScanState::nextNonEmptyLine(qsizetype& i) {
    do {
        if (isLastLine()) return false;
        advance();
        i = firstByte(m_begin);
    } while (i >= m_end);
    return true;
}

bool MatchXmlHeader(XmlScanState& state) {
    if (!state.m_hasLine) return false;
    const char* d = state.m_data.constData();
    const qsizetype end = state.m_end;
    qsizetype p = state.firstByte(state.m_begin);
    if (p >= end) return false;
    for (const char* c = kDeclaration; *c; ++c) {
        while (p < end && d[p] == ' ')
            ++p; // blanks only; a tab is no gap
        if (p >= end) return false;
        char b = d[p];
        if (b >= 'A' && b <= 'Z') b = char(b + 32);
        if (b != *c) return false;
        ++p;
    }
    // The rest of the line keeps its bytes as stored: folding it would change the case of every
    // value in a claim file written as one line.
    if (p < end)
        state.m_begin = p;
    else
        state.advance();
    return true;
}

QByteArrayView nextToken(XmlScanState& state) {
    if (!state.m_hasLine) return {};
    const char* d = state.m_data.constData();
    qsizetype i = state.firstByte(state.m_begin);
    while (i >= state.m_end) {
        if (state.isLastLine()) return {};
        state.advance();
        i = state.firstByte(state.m_begin);
    }
    // Skip the "<" and blanks before the token; they may run over line ends.
    while (d[i] == '<' || d[i] == ' ') {
        if (i + 1 < state.m_end)
            ++i;
        else if (!state.nextNonEmptyLine(i))
            return {};
    }
    // Collect up to a separator. A token that reaches the end of a line goes on with the first
    // byte of the next non-empty line.
    qsizetype start = i;
    bool joined = false;
    bool endOfInput = false;
    for (;;) {
        const char c = d[i];
        if (c == '<' || c == '>' || c == ' ') break;
        if (i + 1 < state.m_end) {
            ++i;
            continue;
        }
        const QByteArrayView piece(d + start, i + 1 - start);
        if (!state.nextNonEmptyLine(i)) {
            if (joined)
                state.m_joined.append(piece);
            else
                state.m_joined = piece.toByteArray();
            joined = true;
            endOfInput = true;
            break;
        }
        if (joined)
            state.m_joined.append(piece);
        else
            state.m_joined = piece.toByteArray();
        joined = true;
        start = i;
    }
    if (endOfInput) {
        state.m_begin = state.m_end;
        return state.m_joined;
    }
    if (i == start && !joined) return {}; // a ">" where a token would begin: left in place
    state.m_begin = i + 1;
    if (!joined) return QByteArrayView(d + start, i - start);
    state.m_joined.append(QByteArrayView(d + start, i - start));
    return state.m_joined;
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

std::int32_t childNumber(QByteArrayView token) {
    if (token.size() < 2) return 0;
    return text::toIntDef(QByteArray::fromRawData(token.data() + 1, token.size() - 1), 0);
}

} // namespace taly

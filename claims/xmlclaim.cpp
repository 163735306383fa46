#include "claims/xmlclaim.h"

#include "claims/anamonth.h"
#include "claims/tally.h"
#include "claims/xmltokenizer.h"
#include "core/casetypes.h"
#include "core/conditions.h"
#include "core/errors.h"
#include "core/host.h"
#include "core/indicatortable.h"
#include "core/text.h"
#include "platform/regularfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <climits>
#include <cstring>
#include <deque>
#include <vector>

namespace taly {
namespace {

// A claim file is a regular file; a folder or a device is none.
bool fileExists(const QString& path) {
    return !path.isEmpty() && QFileInfo(path).isFile();
}

// The number of a child tag with the given first byte, 0 for any other token.
std::int32_t childOf(QByteArrayView token, char first) {
    return (!token.isEmpty() && token[0] == first) ? childNumber(token) : 0;
}

// A token compared with a tag name in place, without a call per token.
template <size_t N> bool is(QByteArrayView token, const char (&name)[N]) {
    if (token.size() != qsizetype(N - 1)) return false;
    for (size_t i = 0; i + 1 < N; ++i)
        if (token[static_cast<qsizetype>(i)] != name[i]) return false;
    return true;
}

// The value of a child element: the token after its tag, empty when that token is the element's
// own closing tag or the end of the input (which the caller then sees through endOfInput). The
// view points into the file's bytes, or into spill for a token that ran on over line ends.
QByteArrayView takeValue(XmlScanState& scan, bool& endOfInput, QByteArray& spill) {
    const QByteArrayView value = nextToken(scan);
    if (value.isEmpty()) {
        endOfInput = true;
        return {};
    }
    if (value[0] == '/') return {};
    if (scan.holds(value)) return value;
    spill.resize(0); // reused in place: a view of it is good until the next value put into it
    spill.append(value);
    return spill;
}

// Order type: byte-wise between "0" and "9", i.e. a leading 0 to 8, or exactly "9".
bool countableOrderType(QByteArrayView p3) {
    return !p3.isEmpty() && ((p3[0] >= '0' && p3[0] <= '8') || p3 == "9");
}

// Shows the counts made so far before any message box of the tally.
class FlushingDialogs : public Dialogs {
  public:
    FlushingDialogs(Dialogs& boxes, RowTally& counts) : m_boxes(boxes), m_counts(counts) {}
    void errorBox(const QByteArray& t) override {
        m_counts.writeCounts();
        m_boxes.errorBox(t);
    }
    void informationBox(const QByteArray& t) override {
        m_counts.writeCounts();
        m_boxes.informationBox(t);
    }
    bool confirmBox(const QByteArray& t) override {
        m_counts.writeCounts();
        return m_boxes.confirmBox(t);
    }
    void confirmationBox(const QByteArray& t) override {
        m_counts.writeCounts();
        m_boxes.confirmationBox(t);
    }
    void plainBox(const QByteArray& t) override {
        m_counts.writeCounts();
        m_boxes.plainBox(t);
    }

  private:
    Dialogs& m_boxes;
    RowTally& m_counts;
};

// The scan of one read and whether it has met the end of the input.
struct Input {
    XmlScanState scan;
    bool ended = false;

    // The next token that the filter lets through; the empty one, noted, at the end of the input.
    QByteArrayView token(XmlScanState::Filter filter) {
        const QByteArrayView t = nextToken(scan, filter);
        if (t.isEmpty()) ended = true;
        return t;
    }
    QByteArrayView value(QByteArray& spill) { return takeValue(scan, ended, spill); }
};

// The header texts t1 to t40 from the first tdata only; they are copied, so no token is held.
void readClaimHeader(Input& in, tanaMonth& record) {
    if (!FindTag(in.scan, "tdata")) return;
    QByteArray spill;
    while (!in.ended) {
        in.scan.release();
        const QByteArrayView token = nextToken(in.scan);
        if (token.isEmpty() || is(token, "/tdata")) break;
        const std::int32_t n = childOf(token, 't');
        if (n >= 1 && n <= 40) record.t[static_cast<size_t>(n - 1)] = in.value(spill).toByteArray();
    }
}

// Passes over the tokens up to the next ddata (true) or the end of the input (false). None of
// them is held, and neither is the case before.
bool nextCase(XmlScanState& scan) {
    for (;;) {
        scan.release();
        const QByteArrayView token = nextToken(scan);
        if (token.isEmpty()) return false;
        if (is(token, "ddata")) return true;
    }
}

// One case after its ddata tag: its fields, and the rows its countable orders reach.
class CaseReader {
  public:
    CaseReader(Input& in, const CountOptions& options, const CodeIndex& index, int tableRows)
        : m_in(in), m_options(options), m_codes(index, tableRows) {}

    // True when the case ended with its closing tag, false when the input ended first.
    bool read() {
        m_fields.fill({});
        m_rows.clear();
        while (!m_in.ended) {
            const QByteArrayView token = m_in.token(XmlScanState::Filter::Case);
            if (token.isEmpty()) break;
            const char first = token[0];
            if (first == 'd') {
                const std::int32_t n = childNumber(token);
                if (n >= 1 && n <= 49) {
                    const auto i = static_cast<size_t>(n - 1);
                    m_fields[i] = m_in.value(m_fieldSpill[i]);
                }
            } else if (first == '/') {
                if (is(token, "/ddata")) return true;
            } else if (first == 'p' && is(token, "pdata")) {
                readOrder();
            }
        }
        return false;
    }

    const CaseValues& fields() const { return m_fields; }
    const std::vector<std::int32_t>& rows() const { return m_rows; }

  private:
    // One pdata: an order counts when it is closed, of a countable type, and its code has rows.
    void readOrder() {
        QByteArrayView p3, p4;
        while (!m_in.ended) {
            const QByteArrayView t = m_in.token(XmlScanState::Filter::Order);
            if (t.isEmpty()) return;
            if (t[0] == 'p') {
                const std::int32_t n = childNumber(t);
                if (n == 3)
                    p3 = m_in.value(m_p3Spill);
                else if (n == 4)
                    p4 = m_in.value(m_p4Spill);
            } else if (is(t, "/pdata")) {
                if (!countableOrderType(p3) || (m_options.noC1 && p3 == "4")) return;
                const RowSpan rows = m_codes.find(text::trimmedView(p4));
                m_rows.insert(m_rows.end(), rows.rows, rows.rows + rows.size);
                return;
            }
        }
    }

    Input& m_in;
    const CountOptions& m_options;
    CodeLookup m_codes;
    CaseValues m_fields;
    std::array<QByteArray, 49> m_fieldSpill;
    QByteArray m_p3Spill, m_p4Spill;
    std::vector<std::int32_t> m_rows;
};

// A counted case into the table and the statistics record.
class CaseCounter {
  public:
    CaseCounter(tanaMonth& record, RowTally& tally, Host& host)
        : m_record(record), m_tally(tally), m_boxes(host, tally) {}

    void count(const CaseReader& c) {
        m_tally.add(c.rows());
        const size_t before = m_d3List.size();
        m_record.tally(c.fields(), m_d3List, m_boxes);
        // The d3 values are needed until the finish, and the file's bytes only until the next
        // case: each is copied here.
        if (m_d3List.size() > before) m_d3List.back() = keep(m_d3List.back());
    }
    void finish() { m_record.finish(m_d3List); }

  private:
    // A copy that stays where it is: blocks are filled up to their capacity and never grown.
    QByteArrayView keep(QByteArrayView v) {
        static constexpr qsizetype kBlock = 64 * 1024;
        if (m_d3Kept.empty() || m_d3Kept.back().capacity() - m_d3Kept.back().size() < v.size()) {
            m_d3Kept.emplace_back();
            m_d3Kept.back().reserve(std::max(kBlock, v.size()));
        }
        QByteArray& block = m_d3Kept.back();
        const qsizetype at = block.size();
        block.append(v);
        return QByteArrayView(block.constData() + at, v.size());
    }

    tanaMonth& m_record;
    RowTally& m_tally;
    FlushingDialogs m_boxes;
    std::vector<QByteArrayView> m_d3List;
    std::deque<QByteArray> m_d3Kept;
};

} // namespace

namespace {

// The probe on bytes that may be only the start of the file. inputEnded tells that the scan
// ran out of bytes before the answer was known; the answer then holds only for the whole file.
bool probeScan(const QByteArray& bytes, QByteArray& month, bool& inputEnded) {
    inputEnded = false;
    XmlScanState scan(bytes);
    // Any number of lines: claim files are often written as a single line.
    if (!MatchXmlHeader(scan)) return false;
    bool monthSeen = false;
    if (!FindTag(scan, "tdata")) {
        inputEnded = true;
        return false;
    }
    for (;;) {
        const QByteArrayView token = nextToken(scan);
        if (token.isEmpty()) {
            inputEnded = true;
            break;
        }
        if (token == "/tdata") break;
        if (childOf(token, 't') != 3) continue;
        const QByteArrayView value = nextToken(scan);
        if (value.isEmpty()) {
            inputEnded = true;
            month.clear();
            break;
        }
        if (value[0] == '/') {
            month.clear();
        } else {
            month = value.toByteArray();
            monthSeen = true;
        }
    }
    return monthSeen;
}

} // namespace

bool ProbeXmlClaimBytes(const QByteArray& bytes, QByteArray& month) {
    bool inputEnded = false;
    return probeScan(bytes, month, inputEnded);
}

bool ProbeXmlClaimStart(const QByteArray& start, QByteArray& month, bool& decided) {
    bool inputEnded = false;
    QByteArray found = month;
    const bool isClaim = probeScan(start, found, inputEnded);
    decided = !inputEnded;
    if (decided) month = found;
    return isClaim;
}

// Every decision of the scan on the bytes up to a ">" looks at no byte after it: blanks and line
// ends are passed over only up to a byte above the blank, and ">" ends every token. So when that
// scan gives its answer without running out of bytes, the whole file gives the same one.
bool ProbeXmlClaimFrom(const ReadBlock& read, QByteArray& month, qint64* bytesRead,
                       const BetweenBlocks& between) {
    static constexpr qint64 kFirstBlock = 4 * 1024; // a claim header fits in it
    QByteArray bytes;
    qint64 gt = -1;         // the last ">" read so far; each block is searched once, on its own
    qint64 scannedUpTo = 0; // the prefix tried last; a new try waits until the bytes doubled
    for (qint64 block = kFirstBlock;; block *= 2) {
        const qint64 at = bytes.size();
        // One byte past the bound tells a file that goes on from one that ends there.
        const qint64 want = std::min(block, kProbeBound + 1 - at);
        bytes.resize(at + want);
        const qint64 n = read(bytes.data() + at, want);
        bytes.resize(at + n);
        if (bytesRead) *bytesRead += n;
        if (between) between();
        if (n == 0) break; // the whole file is here
        const qsizetype inBlock = QByteArrayView(bytes.constData() + at, n).lastIndexOf('>');
        if (inBlock >= 0) gt = at + inBlock;
        const bool atBound = bytes.size() > kProbeBound;
        if (gt >= 0 && (gt + 1 >= 2 * scannedUpTo || (atBound && gt + 1 > scannedUpTo))) {
            scannedUpTo = gt + 1;
            bool decided = false;
            const bool isClaim =
                ProbeXmlClaimStart(QByteArray::fromRawData(bytes.constData(), gt + 1), month, decided);
            if (decided) return isClaim;
        }
        if (atBound) return false; // no header within the bound: none at all
    }
    return ProbeXmlClaimBytes(bytes, month);
}

bool ProbeXmlClaim(const QString& path, QByteArray& month, qint64* bytesRead, const BetweenBlocks& between) {
    if (!fileExists(path)) return false;
    QFile file(path);
    if (!platform::openRegularFile(file, QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        if (!platform::isRegularFile(path)) return false;
        throw Error("File access denied");
    }
    return ProbeXmlClaimFrom(
        [&file](char* data, qint64 size) {
            const qint64 n = file.read(data, size);
            if (n < 0 || file.error() != QFileDevice::NoError) throw Error("Disk read error");
            return n;
        },
        month, bytesRead, between);
}

void ReadXmlClaim(const QString& path, tanaMonth& record, const CountOptions& options,
                  const CaseTypeList& excluded, const CodeIndex& index, IndicatorTable& table, Host& host,
                  qint64 chunkSize) {
    if (!fileExists(path)) {
        host.errorBox(text::big5("找不到檔案:") + text::pathForMessage(path));
        return;
    }
    Input in{XmlScanState::load(path, chunkSize)};
    if (!MatchXmlHeader(in.scan)) {
        host.errorBox(text::big5("檔案錯誤:申報資料檔頭不符"));
        return;
    }

    record.prepare();
    readClaimHeader(in, record);
    host.setLabel(Host::Label::ClaimMonth, text::big5("申報年月:") + record.claimMonth());
    host.setLabel(Host::Label::ClaimedCases, text::big5("申報件數(含慢箋):") + record.claimedCases());
    table.resetCounts();
    const std::int32_t claimed = text::toIntDef(record.claimedCases(), 0);
    host.setProgressPosition(0);
    host.setProgressMaximum(claimed);

    RowTally tally(table);
    CaseCounter counter(record, tally, host);
    CaseReader cases(in, options, index, table.size());
    bool complete = false;
    try {
        while (!in.ended && nextCase(in.scan)) {
            host.stepProgressBy(1);
            complete |= cases.read();
            // A case cut off by the end of the input counts only when an earlier one was whole.
            if (!complete) break;
            if (options.unuseDT05 && excluded.contains(QByteArray::fromRawData(cases.fields()[0].data(),
                                                                               cases.fields()[0].size()))) {
                ++record.excludedCases;
                continue;
            }
            counter.count(cases);
        }
    } catch (...) {
        tally.writeCounts();
        throw;
    }
    tally.writeCounts();

    if (!complete) {
        host.errorBox(text::big5("檔案錯誤:申報資料內容錯誤"));
        return;
    }
    counter.finish();
    const std::int32_t denominator = denominatorOf(claimed, record.excludedCases);
    showDenominator(host, record.excludedCases, denominator);
    tally.finish(denominator);
}

} // namespace taly

#include "claims/xmlclaim.h"

#include "claims/anamonth.h"
#include "claims/percent.h"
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
#include <QStringEncoder>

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

// Order codes looked up in the code index. The index upper-cases each code it is asked for into
// a new array and hashes that; a month holds few distinct codes, so each is asked there once
// and kept here, upper-cased into two words, in a small open table.
class CodeLookup {
  public:
    explicit CodeLookup(const CodeIndex& index) : m_index(index), m_slots(kSlots) {}

    const TgroupNo* find(QByteArrayView code) {
        if (code.size() > kKeyBytes) return m_index.find(text::upper(code.toByteArray()));
        char bytes[kKeyBytes] = {};
        for (qsizetype i = 0; i < code.size(); ++i) {
            const char c = code[i];
            bytes[i] = (c >= 'a' && c <= 'z') ? char(c - 32) : c;
        }
        Slot key;
        std::memcpy(key.words, bytes, kKeyBytes);
        key.size = static_cast<std::uint32_t>(code.size());
        const std::uint64_t mix =
            (key.words[0] ^ (key.words[1] * 0x9E3779B97F4A7C15u) ^ key.size) * 0xBF58476D1CE4E5B9u;
        for (std::uint32_t at = static_cast<std::uint32_t>(mix >> 40) & (kSlots - 1);;
             at = (at + 1) & (kSlots - 1)) {
            Slot& slot = m_slots[at];
            if (slot.used) {
                if (slot.size == key.size && slot.words[0] == key.words[0] && slot.words[1] == key.words[1])
                    return slot.group;
                continue;
            }
            const TgroupNo* group = m_index.find(QByteArray(bytes, code.size()));
            // Half full at most, so that a search ends soon; further codes are asked each time.
            if (m_used < kSlots / 2) {
                slot = key;
                slot.used = true;
                slot.group = group;
                ++m_used;
            }
            return group;
        }
    }

  private:
    static constexpr qsizetype kKeyBytes = 16;
    static constexpr std::uint32_t kSlots = 8192;
    struct Slot {
        std::uint64_t words[2] = {};
        std::uint32_t size = 0;
        bool used = false;
        const TgroupNo* group = nullptr;
    };
    const CodeIndex& m_index;
    std::vector<Slot> m_slots;
    std::uint32_t m_used = 0;
};

// The path as the message shows it, in native form; a character Big5 cannot hold shows as "?".
QByteArray pathText(const QString& path) {
    const QString native = QDir::toNativeSeparators(path);
    if (auto b = text::toBig5(native)) return *b;
    QStringEncoder encoder("Big5");
    return encoder(native);
}

// Order type: byte-wise between "0" and "9", i.e. a leading 0 to 8, or exactly "9".
bool countableOrderType(QByteArrayView p3) {
    return !p3.isEmpty() && ((p3[0] >= '0' && p3[0] <= '8') || p3 == "9");
}

// The counts of one read, kept here and written into the count cells whenever the table must
// show them: before a message box, and on every way out of the read.
class RowCounts {
  public:
    explicit RowCounts(IndicatorTable& table)
        : m_table(table), m_counts(static_cast<size_t>(table.size()), 0) {}

    void add(const TgroupNo& group) {
        for (const std::int32_t r : group.rows) {
            // A row list may name a row that a failed save never wrote.
            if (r < 0 || r >= static_cast<std::int32_t>(m_counts.size())) continue;
            ++m_counts[static_cast<size_t>(r)];
            m_dirty = true;
        }
    }
    bool anyCounted() const {
        return std::any_of(m_counts.begin(), m_counts.end(), [](std::int64_t c) { return c > 0; });
    }
    std::int64_t count(int row) const { return m_counts[static_cast<size_t>(row)]; }
    int rows() const { return static_cast<int>(m_counts.size()); }

    void write() {
        if (!m_dirty) return;
        for (int r = 0; r < rows(); ++r)
            if (m_counts[static_cast<size_t>(r)] > 0) m_table.setCount(r, text::decimal(count(r)));
        m_dirty = false;
    }

  private:
    IndicatorTable& m_table;
    std::vector<std::int64_t> m_counts;
    bool m_dirty = false;
};

// Shows the counts made so far before any message box of the tally.
class FlushingHost : public Host {
  public:
    FlushingHost(Host& host, RowCounts& counts) : m_host(host), m_counts(counts) {}
    void errorBox(const QByteArray& t) override {
        m_counts.write();
        m_host.errorBox(t);
    }
    void informationBox(const QByteArray& t) override {
        m_counts.write();
        m_host.informationBox(t);
    }
    bool confirmBox(const QByteArray& t) override {
        m_counts.write();
        return m_host.confirmBox(t);
    }
    void confirmationBox(const QByteArray& t) override {
        m_counts.write();
        m_host.confirmationBox(t);
    }
    void plainBox(const QByteArray& t) override {
        m_counts.write();
        m_host.plainBox(t);
    }
    void setLabel(Label w, const QByteArray& t) override { m_host.setLabel(w, t); }
    void setProgressPosition(int p) override { m_host.setProgressPosition(p); }
    void setProgressMaximum(int m) override { m_host.setProgressMaximum(m); }
    void stepProgress() override { m_host.stepProgress(); }
    void stepProgressBy(int d) override { m_host.stepProgressBy(d); }
    void showStatus(const QByteArray& c) override { m_host.showStatus(c); }
    void hideStatus() override { m_host.hideStatus(); }
    void processEvents() override { m_host.processEvents(); }
    bool quitRequested() const override { return m_host.quitRequested(); }
    void waitForProcess(QProcess& p) override { m_host.waitForProcess(p); }
    void setBusy(bool b) override { m_host.setBusy(b); }

  private:
    Host& m_host;
    RowCounts& m_counts;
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
bool ProbeXmlClaim(const QString& path, QByteArray& month, qint64* bytesRead) {
    if (!fileExists(path)) return false;
    QFile file(path);
    if (!platform::openRegularFile(file, QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        if (!platform::isRegularFile(path)) return false;
        throw Error("File access denied");
    }
    static constexpr qint64 kFirstBlock = 4 * 1024; // a claim header fits in it
    QByteArray bytes;
    qint64 scannedUpTo = 0; // the prefix tried last; a new try waits until the bytes doubled
    for (qint64 block = kFirstBlock;; block = std::min<qint64>(block * 2, 4 * 1024 * 1024)) {
        const qint64 at = bytes.size();
        bytes.resize(at + block);
        qint64 n = file.read(bytes.data() + at, block);
        if (n < 0) throw Error("Disk read error");
        bytes.resize(at + n);
        if (bytesRead) *bytesRead += n;
        if (n == 0) break; // the whole file is here
        const qsizetype gt = bytes.lastIndexOf('>');
        if (gt < 0 || gt + 1 < 2 * scannedUpTo) continue;
        scannedUpTo = gt + 1;
        bool decided = false;
        const bool isClaim =
            ProbeXmlClaimStart(QByteArray::fromRawData(bytes.constData(), gt + 1), month, decided);
        if (decided) return isClaim;
    }
    if (file.error() != QFileDevice::NoError) throw Error("Disk read error");
    return ProbeXmlClaimBytes(bytes, month);
}

void ReadXmlClaim(const QString& path, tanaMonth& record, const CountOptions& options,
                  const CaseTypeList& excluded, const CodeIndex& index, IndicatorTable& table, Host& host) {
    if (!fileExists(path)) {
        host.errorBox(text::big5("找不到檔案:") + pathText(path));
        return;
    }
    XmlScanState scan = XmlScanState::load(path);
    if (!MatchXmlHeader(scan)) {
        host.errorBox(text::big5("檔案錯誤:申報資料檔頭不符"));
        return;
    }

    record.prepare();
    // The d3 values stay views into the file's bytes until the finish; those of tokens that ran
    // on over line ends are kept here.
    std::vector<QByteArrayView> d3List;
    std::deque<QByteArray> d3Kept;
    bool complete = false;
    bool endOfInput = false;
    QByteArray spill;

    // Claim header: the first tdata only.
    if (FindTag(scan, "tdata")) {
        while (!endOfInput) {
            const QByteArrayView token = nextToken(scan);
            if (token.isEmpty() || is(token, "/tdata")) break;
            const std::int32_t n = childOf(token, 't');
            if (n >= 1 && n <= 40)
                record.t[static_cast<size_t>(n - 1)] = takeValue(scan, endOfInput, spill).toByteArray();
        }
    }

    host.setLabel(Host::Label::ClaimMonth, text::big5("申報年月:") + record.claimMonth());
    host.setLabel(Host::Label::ClaimedCases, text::big5("申報件數(含慢箋):") + record.claimedCases());
    table.resetCounts();
    const std::int32_t claimed = text::toIntDef(record.claimedCases(), 0);
    host.setProgressPosition(0);
    host.setProgressMaximum(claimed);

    RowCounts counts(table);
    FlushingHost boxes(host, counts);
    CodeLookup codes(index);
    std::vector<const TgroupNo*> held;
    CaseValues fields;
    std::array<QByteArray, 49> fieldSpill;
    QByteArray p3Spill, p4Spill;
    try {
        while (!endOfInput && FindTag(scan, "ddata")) {
            host.stepProgressBy(1);
            fields.fill({});
            held.clear();
            while (!endOfInput) {
                const QByteArrayView token = nextToken(scan);
                if (token.isEmpty()) {
                    endOfInput = true;
                    break;
                }
                const char first = token[0];
                if (first == 'd') {
                    const std::int32_t n = childNumber(token);
                    if (n >= 1 && n <= 49) {
                        const auto i = static_cast<size_t>(n - 1);
                        fields[i] = takeValue(scan, endOfInput, fieldSpill[i]);
                    }
                } else if (first == '/') {
                    if (is(token, "/ddata")) {
                        complete = true;
                        break;
                    }
                } else if (first == 'p' && is(token, "pdata")) {
                    QByteArrayView p3, p4;
                    bool closed = false;
                    while (!endOfInput) {
                        const QByteArrayView t = nextToken(scan);
                        if (t.isEmpty()) {
                            endOfInput = true;
                            break;
                        }
                        if (t[0] == 'p') {
                            const std::int32_t n = childNumber(t);
                            if (n == 3)
                                p3 = takeValue(scan, endOfInput, p3Spill);
                            else if (n == 4)
                                p4 = takeValue(scan, endOfInput, p4Spill);
                        } else if (is(t, "/pdata")) {
                            closed = true;
                            break;
                        }
                    }
                    if (!closed || !countableOrderType(p3) || (options.noC1 && p3 == "4")) continue;
                    const TgroupNo* group = codes.find(text::trimmedView(p4));
                    if (group && !group->rows.isEmpty()) held.push_back(group);
                }
            }
            // A case cut off by the end of the input counts only when an earlier one was whole.
            if (!complete) break;
            if (options.unuseDT05 &&
                excluded.contains(QByteArray::fromRawData(fields[0].data(), fields[0].size()))) {
                ++record.excludedCases;
                continue;
            }
            for (const TgroupNo* group : held)
                counts.add(*group);
            const size_t before = d3List.size();
            record.tally(fields, d3List, boxes);
            if (d3List.size() > before && !scan.holds(d3List.back())) {
                d3Kept.push_back(d3List.back().toByteArray());
                d3List.back() = d3Kept.back();
            }
        }
    } catch (...) {
        counts.write();
        throw;
    }
    counts.write();

    if (!complete) {
        host.errorBox(text::big5("檔案錯誤:申報資料內容錯誤"));
        return;
    }
    record.finish(d3List);

    // Signed 32-bit arithmetic, as the figures are shown.
    const auto denominator = static_cast<std::int32_t>(static_cast<std::uint32_t>(claimed) -
                                                       static_cast<std::uint32_t>(record.excludedCases));
    host.setLabel(Host::Label::Excluded, text::big5("排除件數:") + text::decimal(record.excludedCases) +
                                             text::big5("  分母=") + text::decimal(denominator));
    // Every order is counted before a denominator of 0 is reported, and every percentage then
    // stays at the reset text.
    if (denominator == 0) {
        if (counts.anyCounted()) throw Error("Floating point division by zero");
        return;
    }
    for (int r = 0; r < counts.rows(); ++r)
        if (counts.count(r) > 0)
            table.setPercent(
                r, percentText(static_cast<std::int32_t>(std::min<std::int64_t>(counts.count(r), INT32_MAX)),
                               denominator));
}

} // namespace taly

#include "claims/xmlclaim.h"

#include "app/casetypes.h"
#include "app/conditions.h"
#include "app/errors.h"
#include "app/host.h"
#include "app/indicatortable.h"
#include "app/text.h"
#include "claims/anamonth.h"
#include "claims/percent.h"
#include "claims/xmltokenizer.h"

#include <QDir>
#include <QFileInfo>
#include <QStringEncoder>

#include <algorithm>
#include <climits>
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

// The value of a child element: the token after its tag, empty when that token is the element's
// own closing tag or the end of the input (which the caller then sees through endOfInput).
QByteArray takeValue(XmlScanState& scan, bool& endOfInput) {
    const QByteArrayView value = nextToken(scan);
    if (value.isEmpty()) {
        endOfInput = true;
        return {};
    }
    if (value[0] == '/') return {};
    return value.toByteArray();
}

// The path as the message shows it, in native form; a character Big5 cannot hold shows as "?".
QByteArray pathText(const QString& path) {
    const QString native = QDir::toNativeSeparators(path);
    if (auto b = text::toBig5(native)) return *b;
    QStringEncoder encoder("Big5");
    return encoder(native);
}

// Order type: byte-wise between "0" and "9", i.e. a leading 0 to 8, or exactly "9".
bool countableOrderType(const QByteArray& p3) {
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
    void setBusy(bool b) override { m_host.setBusy(b); }

  private:
    Host& m_host;
    RowCounts& m_counts;
};

} // namespace

bool ProbeXmlClaim(const QString& path, QByteArray& month) {
    if (!fileExists(path)) return false;
    XmlScanState scan = XmlScanState::load(path);
    // Any number of lines: claim files are often written as a single line.
    if (!MatchXmlHeader(scan)) return false;
    bool monthSeen = false;
    if (!FindTag(scan, "tdata")) return false;
    for (;;) {
        const QByteArrayView token = nextToken(scan);
        if (token.isEmpty() || token == "/tdata") break;
        if (childOf(token, 't') != 3) continue;
        const QByteArrayView value = nextToken(scan);
        if (value.isEmpty()) {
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
    QList<QByteArray> d3List;
    bool complete = false;
    bool endOfInput = false;

    // Claim header: the first tdata only.
    if (FindTag(scan, "tdata")) {
        while (!endOfInput) {
            const QByteArrayView token = nextToken(scan);
            if (token.isEmpty() || token == "/tdata") break;
            const std::int32_t n = childOf(token, 't');
            if (n >= 1 && n <= 40) record.t[static_cast<size_t>(n - 1)] = takeValue(scan, endOfInput);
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
    std::vector<const TgroupNo*> held;
    CaseFields fields;
    try {
        while (!endOfInput && FindTag(scan, "ddata")) {
            host.stepProgressBy(1);
            for (QByteArray& f : fields)
                f.clear();
            held.clear();
            while (!endOfInput) {
                const QByteArrayView token = nextToken(scan);
                if (token.isEmpty()) {
                    endOfInput = true;
                    break;
                }
                if (token == "/ddata") {
                    complete = true;
                    break;
                }
                if (token == "pdata") {
                    QByteArray p3, p4;
                    bool closed = false;
                    while (!endOfInput) {
                        const QByteArrayView t = nextToken(scan);
                        if (t.isEmpty()) {
                            endOfInput = true;
                            break;
                        }
                        if (t == "/pdata") {
                            closed = true;
                            break;
                        }
                        const std::int32_t n = childOf(t, 'p');
                        if (n == 3)
                            p3 = takeValue(scan, endOfInput);
                        else if (n == 4)
                            p4 = takeValue(scan, endOfInput);
                    }
                    if (!closed || !countableOrderType(p3) || (options.noC1 && p3 == "4")) continue;
                    const TgroupNo* group = index.find(text::upper(text::trimmed(p4)));
                    if (group && !group->rows.isEmpty()) held.push_back(group);
                    continue;
                }
                const std::int32_t n = childOf(token, 'd');
                if (n >= 1 && n <= 49) fields[static_cast<size_t>(n - 1)] = takeValue(scan, endOfInput);
            }
            // A case cut off by the end of the input counts only when an earlier one was whole.
            if (!complete) break;
            if (options.unuseDT05 && excluded.contains(fields[0])) {
                ++record.excludedCases;
                continue;
            }
            for (const TgroupNo* group : held)
                counts.add(*group);
            record.tally(fields, d3List, boxes);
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

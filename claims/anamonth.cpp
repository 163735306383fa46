#include "claims/anamonth.h"

#include "core/host.h"
#include "core/text.h"

#include <QSet>

#include <algorithm>
#include <cstdint>

namespace taly {
namespace {

// Consultation-fee codes; the position in a table is the fee column.
constexpr const char* kFeeTables[6][6] = {
    {"00109C", "00223C", "00111C", "00113C", "00115C", "00117C"}, // A
    {"00110C", "00224C", "00112C", "00114C", "00116C", "00118C"}, // B
    {"00139C", "00139C", "00141C", "00143C", "00145C", "00147C"}, // C
    {"00140C", "00140C", "00142C", "00144C", "00146C", "00148C"}, // D
    {"00158C", "00158C", "00160C", "00162C", "00164C", "00166C"}, // E
    {"00159C", "00159C", "00161C", "00163C", "00165C", "00167C"}, // F
};
enum { A, B, C, D, E, F };

// Dispensing-fee code groups.
constexpr const char* kGroup1[] = {"05203C", "05224C", "05207C", "05211C"};
constexpr const char* kGroup2[] = {"05234D"};
constexpr const char* kGroup3[] = {"05204D", "05225D", "05208D", "05212D"};

// The code upper-cased equals the entry; entries hold no lower-case letters.
bool equalsUpper(QByteArrayView code, const char* entry) {
    qsizetype i = 0;
    for (; i < code.size() && entry[i]; ++i) {
        char c = code[i];
        if (c >= 'a' && c <= 'z') c = char(c - 32);
        if (c != entry[i]) return false;
    }
    return i == code.size() && !entry[i];
}

template <size_t N> bool inGroup(QByteArrayView code, const char* const (&group)[N]) {
    return std::any_of(std::begin(group), std::end(group),
                       [&](const char* g) { return equalsUpper(code, g); });
}

// The sums wrap like the 32-bit integers they are, instead of overflowing.
inline void add(std::int32_t& sum, std::int32_t v) {
    sum = static_cast<std::int32_t>(static_cast<std::uint32_t>(sum) + static_cast<std::uint32_t>(v));
}

inline QByteArrayView field(const CaseValues& d, int n) {
    return d[static_cast<size_t>(n - 1)];
}
inline QByteArrayView leftOf(QByteArrayView s, qsizetype n) {
    return s.first(std::min(n, s.size()));
}
inline QByteArrayView rightOf(QByteArrayView s, qsizetype n) {
    return s.last(std::min(n, s.size()));
}

// Whole number by the platform's lenient rule; plain digits, as nearly every field holds, are
// read here without the general parser and its copy.
std::int32_t toInt(QByteArrayView s) {
    if (s.size() >= 1 && s.size() <= 9) {
        std::int32_t v = 0;
        bool digits = true;
        for (const char c : s) {
            const unsigned d = static_cast<unsigned char>(c) - '0';
            if (d > 9) {
                digits = false;
                break;
            }
            v = v * 10 + static_cast<std::int32_t>(d);
        }
        if (digits) return v;
    }
    return text::toInt(QByteArray::fromRawData(s.data(), s.size()));
}

// A conversion made once, at the step that first needs it, so a failure stops the tally
// exactly there.
class Number {
  public:
    explicit Number(QByteArrayView text) : m_text(text) {}
    // A value known without conversion.
    static Number known(std::int32_t value) {
        Number n({});
        n.m_value = value;
        n.m_done = true;
        return n;
    }
    std::int32_t operator()() {
        if (!m_done) {
            m_value = toInt(m_text);
            m_done = true;
        }
        return m_value;
    }

  private:
    QByteArrayView m_text;
    std::int32_t m_value = 0;
    bool m_done = false;
};

inline bool isDay(std::int32_t day) {
    return day >= 1 && day <= 31;
}
inline size_t dayAt(std::int32_t day) {
    return static_cast<size_t>(day - 1);
}

// The fields a case is summed by, each converted when a step first needs it.
struct CaseNumbers {
    Number d27, d32, d33, d36, d38, d39, d40, d41;
};

// The case's day of the month, from d10 for a case of type 08 (whose d36 counts as 0), else from
// d9, when its d3 also joins the list.
std::int32_t caseDay(const CaseValues& d, bool type08, std::vector<QByteArrayView>& d3List,
                     QByteArrayView& d36Text) {
    if (type08) {
        d36Text = "0";
        return toInt(rightOf(field(d, 10), 2));
    }
    d3List.push_back(text::trimmedView(field(d, 3)));
    return toInt(rightOf(field(d, 9), 2));
}

// The doctor's slot by d30: a slot holding that ID, else the first free one, else the catch-all.
tDrData& doctorSlot(std::array<tDrData, 10>& doctors, QByteArrayView id) {
    for (size_t s = 1; s < doctors.size(); ++s)
        if (QByteArrayView(doctors[s].id) == id) return doctors[s];
    for (size_t s = 1; s < doctors.size(); ++s)
        if (doctors[s].id.isEmpty()) {
            doctors[s].id = id.toByteArray();
            return doctors[s];
        }
    return doctors[0];
}

// The fee column of the consultation-fee code: column by column, the first table entry that
// equals it; -1 for none. Hits in tables A/B and E/F are counted on the doctor.
int feeColumn(QByteArrayView code, tDrData& doctor) {
    for (int c = 0; c < 6; ++c) {
        if (equalsUpper(code, kFeeTables[A][c]) || equalsUpper(code, kFeeTables[B][c])) {
            ++doctor.tableABHits[static_cast<size_t>(c)];
            return c;
        }
        if (equalsUpper(code, kFeeTables[C][c]) || equalsUpper(code, kFeeTables[D][c])) return c;
        if (equalsUpper(code, kFeeTables[E][c]) || equalsUpper(code, kFeeTables[F][c])) {
            ++doctor.tableEFHits[static_cast<size_t>(c)];
            return c;
        }
    }
    return -1;
}

// The years between d9 and d11 (their first three digits, the year of the Republic).
std::int32_t yearDifference(const CaseValues& d) {
    const std::int32_t from = toInt(leftOf(field(d, 9), 3));
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(from) -
                                     static_cast<std::uint32_t>(toInt(leftOf(field(d, 11), 3))));
}

// The doctor's own sums, by fee column and by case type, and the case on its day.
void addToDoctor(tDrData& doctor, CaseNumbers& n, int column, std::int32_t years, bool type01, bool typeC1,
                 std::int32_t day) {
    add(doctor.d36Sum, n.d36());
    add(doctor.d27Sum, n.d27());
    add(doctor.d32Sum, n.d32());
    add(doctor.d33Sum, n.d33());
    if (column >= 0) {
        const auto c = static_cast<size_t>(column);
        if (years > 3) {
            ++doctor.olderCases[c];
            add(doctor.olderD36[c], n.d36());
        } else {
            ++doctor.youngerCases[c];
            add(doctor.youngerD36[c], n.d36());
        }
    }
    if (type01) {
        add(doctor.d27Sum01, n.d27());
        ++doctor.cases01;
    } else if (typeC1) {
        ++doctor.casesC1;
    }
    ++doctor.cases;
    if (isDay(day)) ++doctor.casesByDay[dayAt(day)];
}

// The month's sums (with the doctor's d39 and d41 among them) and its days.
void addToMonth(tanaMonth& m, tDrData& doctor, CaseNumbers& n, std::int32_t day) {
    add(m.d27Sum, n.d27());
    add(m.d32Sum, n.d32());
    add(m.d33Sum, n.d33());
    add(doctor.d39Sum, n.d39());
    add(m.d39Sum, n.d39());
    add(doctor.d41Sum, n.d41());
    // d40 and d41 must be numbers whatever the day.
    const std::int32_t v40 = n.d40(), v41 = n.d41();
    if (isDay(day)) {
        ++m.casesByDay[dayAt(day)];
        add(m.d40ByDay[dayAt(day)], v40);
        add(m.d41ByDay[dayAt(day)], v41);
    }
}

// The pharmacist's slot by d31 (blank is "Nopharmacist"): a slot holding that ID, else the first
// whose ID is blank, which then starts from zero; null when every slot is taken.
tPrData* pharmacistSlot(std::array<tPrData, 6>& pharmacists, QByteArrayView d31) {
    const QByteArrayView id = d31.isEmpty() ? QByteArrayView("Nopharmacist") : d31;
    for (tPrData& p : pharmacists)
        if (QByteArrayView(p.id) == id) return &p;
    for (tPrData& p : pharmacists)
        if (text::trimmed(p.id).isEmpty()) {
            p.id = id.toByteArray();
            p.d38Sum = 0;
            p.group1D38 = p.group1Cases = p.group2D38 = p.group2Cases = p.spare = p.group3D38 =
                p.group3Cases = {};
            return &p;
        }
    return nullptr;
}

// The dispensing fee d37 by its code group, on the pharmacist's day; an empty code is counted,
// a code of no group shown.
void addDispensingFee(tanaMonth& m, tPrData* pharmacist, QByteArrayView fee, std::int32_t day,
                      std::int32_t d38, Dialogs& boxes) {
    std::array<std::int32_t, 31>* cases = nullptr;
    std::array<std::int32_t, 31>* amounts = nullptr;
    if (inGroup(fee, kGroup2)) {
        if (pharmacist) cases = &pharmacist->group2Cases, amounts = &pharmacist->group2D38;
    } else if (inGroup(fee, kGroup1)) {
        if (pharmacist) cases = &pharmacist->group1Cases, amounts = &pharmacist->group1D38;
    } else if (inGroup(fee, kGroup3)) {
        if (pharmacist) cases = &pharmacist->group3Cases, amounts = &pharmacist->group3D38;
    } else if (fee.isEmpty()) {
        ++m.emptyFeeCount;
    } else {
        boxes.plainBox(text::big5("藥費錯誤"));
    }
    if (cases && isDay(day)) {
        ++(*cases)[dayAt(day)];
        add((*amounts)[dayAt(day)], d38);
    }
}

} // namespace

void tanaMonth::prepare() {
    excludedCases = 0;
    for (QByteArray& s : t)
        s.clear();
    doctors[0].name = text::big5("不明醫師");
    doctors[0].id = "noneDoctor";
}

void tanaMonth::tally(const CaseValues& d, std::vector<QByteArrayView>& d3List, Dialogs& boxes) {
    const QByteArrayView type = field(d, 1);
    const bool type08 = type == "08", typeC1 = type == "C1", type01 = type == "01";

    QByteArrayView d36Text = field(d, 36);
    const std::int32_t day = caseDay(d, type08, d3List, d36Text);
    CaseNumbers n{Number(field(d, 27)), Number(field(d, 32)), Number(field(d, 33)), Number(d36Text),
                  Number(field(d, 38)), Number(field(d, 39)), Number(field(d, 40)), Number(field(d, 41))};
    // A C1 case's d39 is its d40 and d41 together.
    if (typeC1) {
        std::int32_t sum = n.d40();
        add(sum, n.d41());
        n.d39 = Number::known(sum);
    }
    tDrData& doctor = doctorSlot(doctors, field(d, 30));
    const int column = feeColumn(field(d, 35), doctor);
    const std::int32_t years = yearDifference(d);
    addToDoctor(doctor, n, column, years, type01, typeC1, day);
    addToMonth(*this, doctor, n, day);
    tPrData* pharmacist = pharmacistSlot(pharmacists, field(d, 31));
    const std::int32_t d38 = n.d38();
    if (pharmacist) add(pharmacist->d38Sum, d38);
    addDispensingFee(*this, pharmacist, field(d, 37), day, d38, boxes);
}

void tanaMonth::tally(const CaseFields& d, QList<QByteArray>& d3List, Dialogs& boxes) {
    CaseValues values;
    for (size_t i = 0; i < values.size(); ++i)
        values[i] = d[i];
    std::vector<QByteArrayView> d3;
    const auto keep = [&] {
        for (const QByteArrayView v : d3)
            d3List.append(v.toByteArray());
    };
    try {
        tally(values, d3, boxes);
    } catch (...) {
        keep();
        throw;
    }
    keep();
}

void tanaMonth::finish(std::vector<QByteArrayView>& d3List) {
    // Each exact value counts once; the order the values came in does not matter for that.
    QSet<QByteArrayView> distinct;
    for (const QByteArrayView v : d3List)
        distinct.insert(v);
    if (d3List.empty())
        distinctD3 = 0;
    else
        add(distinctD3, static_cast<std::int32_t>(distinct.size()));
    dayCaseTotal = d40DayTotal = d41DayTotal = 0;
    for (size_t i = 0; i < 31; ++i) {
        add(dayCaseTotal, casesByDay[i]);
        add(d40DayTotal, d40ByDay[i]);
        add(d41DayTotal, d41ByDay[i]);
    }
}

void tanaMonth::finish(QList<QByteArray>& d3List) {
    std::vector<QByteArrayView> views(d3List.begin(), d3List.end());
    finish(views);
}

} // namespace taly

// Writes one large claim month in both forms: the fixed-width set (10/totfa.10, 10/dtlfa.10,
// 10/ordfa.10) and the XML claim file (claim.xml), holding the same cases and orders, so that the
// two readers can be timed on the same month and their counts compared. Everything is written as
// it is generated; nothing of the month is held in memory. Identifiers are made up.
//
//   taly_claimgen <output folder> [cases] [--one-line]
//
// A case has 1 to 9 orders, 5 on average, so 50,000 cases give 250,000 orders.

#include "tests/support/claimset10writer.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using taly::test::ClaimSet10Writer;
using taly::test::OrderRecord;
using taly::test::OrderSlot;

namespace {

// Deterministic, so that a month can be made again byte for byte.
class Random {
  public:
    // The same seed gives the same sequence of numbers, because the generator draws on nothing but
    // its own state.
    explicit Random(std::uint64_t seed) : m_state(seed) {}
    // The state steps by a fixed odd constant and wraps at 64 bits, which unsigned arithmetic
    // defines. The shifts and multiplications then mix a copy of it, so consecutive states give
    // unrelated-looking results.
    std::uint64_t next() {
        std::uint64_t z = (m_state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Gives 0 to n - 1. n must be positive: zero would divide by zero, and a negative value would
    // turn into a huge unsigned one.
    int below(int n) { return static_cast<int>(next() % static_cast<std::uint64_t>(n)); }
    // Entries are equally likely, so a table sets its weights by repeating them: "01" fills 11 of
    // the 22 places in kCaseTypes and comes up for about half the cases.
    template <typename T, size_t N> const T& pick(const T (&items)[N]) { return items[below(int(N))]; }

  private:
    std::uint64_t m_state;
};

// A file written through a large buffer.
class Output {
  public:
    // A file that can't be opened ends the program here, so the other methods may take m_file as
    // open.
    explicit Output(const QString& path) : m_file(std::fopen(QFile::encodeName(path).constData(), "wb")) {
        if (!m_file) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            std::exit(1);
        }
        // The buffer has to be handed over before the first write, and it must outlive the stream.
        // The destructor closes the file before the members are destroyed, which keeps that order.
        m_buffer.reset(new char[1 << 20]);
        std::setvbuf(m_file, m_buffer.get(), _IOFBF, 1 << 20);
    }
    ~Output() { close(); }
    // Counts bytes as the stream accepts them. They may still sit in the buffer, so the count
    // alone doesn't prove that they reached the disk.
    void put(const char* data, size_t n) {
        if (std::fwrite(data, 1, n, m_file) != n) fail();
        m_bytes += n;
    }
    void put(const QByteArray& b) { put(b.constData(), static_cast<size_t>(b.size())); }
    void put(const std::string& s) { put(s.data(), s.size()); }
    // Closing flushes the buffer, so a full disk may show up only here. The null pointer left
    // behind makes a second call do nothing, which the destructor relies on after main has closed
    // the file.
    void close() {
        if (m_file && std::fclose(m_file) != 0) fail();
        m_file = nullptr;
    }
    std::uint64_t bytes() const { return m_bytes; }

  private:
    [[noreturn]] static void fail() {
        std::perror("write");
        std::exit(1);
    }
    std::FILE* m_file;
    std::unique_ptr<char[]> m_buffer;
    std::uint64_t m_bytes = 0;
};

struct Order {
    char type;
    std::string code;
};

struct Case {
    std::string type;
    int day;
    std::vector<Order> orders;
};

// Case types of an ophthalmology clinic's month; E1, A3, B6 and BA are excluded while the
// exclusion option is ticked.
const char* const kCaseTypes[] = {"01", "01", "01", "01", "01", "01", "01", "01", "01", "01", "01",
                                  "02", "04", "04", "08", "08", "09", "C1", "E1", "A3", "B6", "BA"};
// The conditions of the built-in ophthalmology table and other treatment codes.
const char* const kTreatments[] = {"23401C", "23401C", "23401C", "23001C", "23305C", "23702C", "53010C",
                                   "53011C", "53025C", "53026C", "53027C", "53003C", "23501C", "23502C",
                                   "23601C", "23801C", "23806C", "24001C", "23903C", "23506C"};
const char* const kFeeCodes[] = {"00109C", "00109C", "00109C", "00110C", "00111C", "00223C",
                                 "00139C", "00141C", "00158C", "00160C", "00113C"};
// Four of the nine entries are empty. element() drops empty values, so those cases have no d37 at
// all.
const char* const kDispensing[] = {"", "", "", "", "05203C", "05203C", "05203C", "05234D", "05204D"};
const char* const kDoctors[] = {"DRX0000001", "DRX0000002", "DRX0000003", "DRX0000004"};
const char* const kPharmacists[] = {"PHX0000001", "PHX0000002", ""};

// Fills with leading zeros up to the width: padded(7, 3) gives "007". A number wider than that
// keeps all its digits.
std::string padded(int n, int width) {
    char b[16];
    std::snprintf(b, sizeof b, "%0*d", width, n);
    return b;
}
std::string two(int n) {
    return padded(n, 2);
}

// Draws the type, the day and then the orders from the shared generator. Adding or removing a draw
// changes everything generated after it, in both forms.
Case makeCase(Random& rng, int orders) {
    Case c;
    c.type = rng.pick(kCaseTypes);
    c.day = 1 + rng.below(31);
    for (int i = 0; i < orders; ++i) {
        // One draw from 0 to 99 picks the kind of order: 50% drugs, 32% treatments, 8% type 4, 3%
        // type 3, 4% type G and 3% the lower-case treatment code.
        const int r = rng.below(100);
        Order o;
        if (r < 50) {
            o.type = '1'; // drug
            char code[16];
            // Six digits and then two make a ten-character code: 57 and 20 give "XD00005720".
            // There are 2,700 possible codes, so drugs repeat within a large month.
            std::snprintf(code, sizeof code, "XD%06d%02d", rng.below(900), 10 * rng.below(3));
            o.code = code;
        } else if (r < 82) {
            o.type = '2'; // treatment
            o.code = rng.pick(kTreatments);
        } else if (r < 90) {
            o.type = '4'; // not priced
            o.code = rng.pick(kTreatments);
        } else if (r < 93) {
            o.type = '3'; // special material
            o.code = padded(100000 + rng.below(50), 6).insert(0, "XMAT");
        } else if (r < 97) {
            o.type = 'G';
            o.code = padded(1000 + rng.below(9), 4).insert(0, "XG");
        } else {
            o.type = '2';
            o.code = "23401c"; // written in lower case by some clinic systems
        }
        c.orders.push_back(std::move(o));
    }
    return c;
}

// The value goes out unescaped, so it must hold no markup characters. The numbers and codes passed
// here are plain letters, digits and points.
void element(std::string& out, const char* name, const std::string& value, const char* nl) {
    if (value.empty()) return; // real files leave empty fields out
    out += '<';
    out += name;
    out += '>';
    out += value;
    out += "</";
    out += name;
    out += '>';
    out += nl;
}

// Appends to out, which the caller empties between cases. It draws the XML-only fields from the
// same generator as makeCase, so a change to the draws here also alters the later cases of the
// fixed-width set.
void writeXmlCase(std::string& out, Random& rng, const Case& c, int serial, const char* nl) {
    out += "<ddata>";
    out += nl;
    out += "<dhead>";
    out += nl;
    element(out, "d1", c.type, nl);
    element(out, "d2", std::to_string(serial), nl);
    out += "</dhead>";
    out += nl;
    out += "<dbody>";
    out += nl;
    char id[16];
    // Evaluated from left to right, this repeats every 9973 cases: serials 1 and 9974 both give
    // XP00000007. A larger month therefore has fewer distinct patients than cases.
    std::snprintf(id, sizeof id, "XP%08d", serial % 9973 * 7 % 99991); // made-up patient IDs, repeating
    element(out, "d3", id, nl);
    element(out, "d8", "01", nl);
    element(out, "d9", two(c.day).insert(0, "11403"), nl);
    // The tally takes the day of a type 08 case from the last two digits of d10 instead of d9.
    // Both hold the same date here, for example 1140307 for day 7.
    if (c.type == "08") element(out, "d10", two(c.day).insert(0, "11403"), nl);
    // The birth year runs from 020 to 113. Against the 114 of d9 that is 94 down to 1 years, so
    // the tally's younger group (3 years or less) gets cases too.
    element(out, "d11", padded(20 + rng.below(94), 3) + "0101", nl); // birth date, ROC year
    element(out, "d14", "1", nl);
    element(out, "d19", "H1013", nl);
    element(out, "d20", rng.below(3) ? std::string() : std::string("H524"), nl);
    // Drawn ahead of their fields because d39, written before them, is their sum: 640 and 50 give
    // 690. That agrees with the tally, which adds up d40 and d41 itself for a C1 case.
    const int d40 = 200 + rng.below(900), d41 = 50 * rng.below(2);
    element(out, "d27", std::to_string(100 + rng.below(2000)), nl);
    element(out, "d30", rng.pick(kDoctors), nl);
    element(out, "d31", rng.pick(kPharmacists), nl);
    element(out, "d32", std::to_string(rng.below(3) * 50), nl);
    element(out, "d33", std::to_string(rng.below(2) * 10), nl);
    element(out, "d35", rng.pick(kFeeCodes), nl);
    element(out, "d36", std::to_string(230 + rng.below(200)), nl);
    element(out, "d37", rng.pick(kDispensing), nl);
    // Drawn independently of d37, so a case without a dispensing code can still carry an amount.
    element(out, "d38", std::to_string(rng.below(3) * 28), nl);
    element(out, "d39", std::to_string(d40 + d41), nl);
    element(out, "d40", std::to_string(d40), nl);
    element(out, "d41", std::to_string(d41), nl);
    // Numbers the orders from 1 within the case. p1 advances it, and p13 repeats the same number.
    int seq = 0;
    for (const Order& o : c.orders) {
        out += "<pdata>";
        out += nl;
        element(out, "p1", std::to_string(++seq), nl);
        // p2, p5 and p7 are filled for drugs alone. For other orders the empty string makes
        // element() leave the field out.
        element(out, "p2", o.type == '1' ? "1" : std::string(), nl);
        element(out, "p3", std::string(1, o.type), nl);
        element(out, "p4", o.code, nl);
        element(out, "p5", o.type == '1' ? "1.00" : std::string(), nl);
        element(out, "p7", o.type == '1' ? "TID" : std::string(), nl);
        element(out, "p8", "100.00", nl);
        element(out, "p10", std::to_string(1 + rng.below(28)) + ".0", nl);
        element(out, "p11", std::to_string(rng.below(500)) + ".00", nl);
        element(out, "p12", std::to_string(rng.below(5000)), nl);
        element(out, "p13", std::to_string(seq), nl);
        out += "</pdata>";
        out += nl;
    }
    out += "</dbody>";
    out += nl;
    out += "</ddata>";
    out += nl;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <output folder> [cases] [--one-line]\n", argv[0]);
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    int cases = 50000;
    bool oneLine = false;
    // Anything but the switch is read as the number of cases, and the last one given wins. Text
    // that is no number becomes 0, which the check below refuses.
    for (int i = 2; i < argc; ++i) {
        if (std::strcmp(argv[i], "--one-line") == 0)
            oneLine = true;
        else
            cases = std::atoi(argv[i]);
    }
    // Cases are made in pairs that share ten orders, so an odd count would end on half a pair and
    // miss the average of 5.
    if (cases <= 0 || cases % 2) {
        std::fprintf(stderr, "cases must be a positive even number\n");
        return 2;
    }
    // With --one-line the month's elements run together on one line. The breaks after the XML
    // declaration and at the end of the file stay.
    const char* nl = oneLine ? "" : "\r\n";
    // Must come before the files are opened, since fopen creates no folders.
    QDir().mkpath(folder + QStringLiteral("/10"));

    Output totfa(folder + QStringLiteral("/10/totfa.10"));
    Output dtlfa(folder + QStringLiteral("/10/dtlfa.10"));
    Output ordfa(folder + QStringLiteral("/10/ordfa.10"));
    Output xml(folder + QStringLiteral("/claim.xml"));

    const QByteArray claimed = QByteArray::number(cases).rightJustified(8, '0');
    totfa.put(ClaimSet10Writer::totfaRecord("11403", claimed, ' ', true));

    // The text written is plain ASCII, which has the same bytes in Big5, so nothing needs
    // converting.
    std::string out = "<?xml version=\"1.0\" encoding=\"Big5\"?>\r\n<outpatient>";
    out += nl;
    out += "<tdata>";
    out += nl;
    // The header: a made-up clinic, the month, the claimed cases; some fields left empty.
    static const char* const kFixed[] = {"10", "XH00000001", "11403", "2", "1", "1140405"};
    // t1 to t6 come from the table and t37 is the case count. Of the rest, multiples of 3 stay
    // empty and are left out: t7 is 8638, while t9 doesn't appear.
    for (int t = 1; t <= 40; ++t) {
        char name[8], value[16] = "";
        std::snprintf(name, sizeof name, "t%d", t);
        if (t <= 6)
            std::snprintf(value, sizeof value, "%s", kFixed[t - 1]);
        else if (t == 37)
            std::snprintf(value, sizeof value, "%d", cases);
        else if (t % 3)
            std::snprintf(value, sizeof value, "%d", t * 1234);
        element(out, name, value, nl);
    }
    out += "</tdata>";
    out += nl;
    xml.put(out);

    // The draws don't depend on the number of cases, so a shorter month holds the same cases as
    // the start of a longer one.
    Random rng(20250314);
    std::uint64_t orders = 0, orderRecords = 0;
    // Carries the order count of a pair's first case to its second: after 3 orders the next case
    // gets 7. Both stay between 1 and 9.
    int pending = 0;
    for (int i = 0; i < cases; ++i) {
        // Pairs of cases hold 10 orders together, so the month has exactly 5 per case.
        const int n = (i % 2 == 0) ? (pending = 1 + rng.below(9)) : 10 - pending;
        const Case c = makeCase(rng, n);
        orders += c.orders.size();

        dtlfa.put(ClaimSet10Writer::dtlfaRecord(QByteArray::fromStdString(c.type), ' ', true));
        // An order record takes up to five orders, so a case of 7 gives two records, with 5 and 2.
        // The number of records thus depends on how the pairs split.
        for (size_t at = 0; at < c.orders.size(); at += 5) {
            OrderRecord rec;
            rec.caseType = QByteArray::fromStdString(c.type);
            for (size_t s = at; s < std::min(at + 5, c.orders.size()); ++s)
                rec.slots.append(OrderSlot{c.orders[s].type, QByteArray::fromStdString(c.orders[s].code)});
            ordfa.put(ClaimSet10Writer::ordfaRecord(rec, ' ', true));
            ++orderRecords;
        }

        out.clear();
        // Uses the very case written to the fixed-width files above, which keeps the types, codes
        // and order counts of both forms equal.
        writeXmlCase(out, rng, c, i + 1, nl);
        xml.put(out);
    }
    // The explicit std::string chooses the overload; a bare literal would convert equally well to
    // QByteArray.
    xml.put(std::string("</outpatient>\r\n"));

    // Closed before the figures are printed, so a failed flush ends the program with an error
    // instead of reporting a complete month.
    totfa.close();
    dtlfa.close();
    ordfa.close();
    xml.close();
    std::printf("%d cases, %llu orders, %llu order records\n", cases, static_cast<unsigned long long>(orders),
                static_cast<unsigned long long>(orderRecords));
    std::printf(".10: %llu bytes (totfa %llu, dtlfa %llu, ordfa %llu)\nXML: %llu bytes\n",
                static_cast<unsigned long long>(totfa.bytes() + dtlfa.bytes() + ordfa.bytes()),
                static_cast<unsigned long long>(totfa.bytes()),
                static_cast<unsigned long long>(dtlfa.bytes()),
                static_cast<unsigned long long>(ordfa.bytes()), static_cast<unsigned long long>(xml.bytes()));
    return 0;
}

#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <array>
#include <cstdint>
#include <vector>

namespace taly {

class Dialogs;

// One doctor of the claim statistics. Slot 0 is the catch-all for cases that find no slot.
struct tDrData {
    QByteArray name;
    QByteArray id;
    std::int32_t d36Sum = 0;
    std::int32_t d39Sum = 0;
    std::int32_t d41Sum = 0;
    std::int32_t cases = 0;
    std::int32_t d27Sum = 0;
    std::int32_t d27Sum01 = 0; // cases of type "01"
    std::int32_t cases01 = 0;
    std::int32_t d32Sum = 0;
    std::int32_t d33Sum = 0;
    std::int32_t casesC1 = 0;
    // By fee column 1 to 6 (index 0 to 5); "younger" is a year difference of 3 or less.
    std::array<std::int32_t, 6> youngerCases{};
    std::array<std::int32_t, 6> youngerD36{};
    std::array<std::int32_t, 6> olderCases{};
    std::array<std::int32_t, 6> olderD36{};
    std::array<std::int32_t, 6> tableABHits{};
    std::array<std::int32_t, 6> tableEFHits{};
    std::array<std::int32_t, 31> casesByDay{}; // days 1 to 31 at index 0 to 30
};

// One pharmacist of the claim statistics.
struct tPrData {
    QByteArray name; // never filled
    QByteArray id;
    std::int32_t d38Sum = 0;
    std::array<std::int32_t, 31> group1D38{};
    std::array<std::int32_t, 31> group1Cases{};
    std::array<std::int32_t, 31> group2D38{};
    std::array<std::int32_t, 31> group2Cases{};
    std::array<std::int32_t, 31> spare{}; // never filled; zeroed when the slot is taken
    std::array<std::int32_t, 31> group3D38{};
    std::array<std::int32_t, 31> group3Cases{};
};

// The case fields d1 to d49 at index 0 to 48.
using CaseFields = std::array<QByteArray, 49>;
// The same as views, as the reader takes them from the file's bytes.
using CaseValues = std::array<QByteArrayView, 49>;

// The claim statistics of the XML reader. It lives as long as the window: a read resets only
// the excluded-case count, the header texts and the catch-all doctor's name; the tallies, the
// doctor and pharmacist slots with their IDs accumulate over all reads of a run. Sums wrap as
// 32-bit integers.
struct tanaMonth {
    std::int32_t dayCaseTotal = 0;
    std::int32_t distinctD3 = 0;
    std::int32_t d27Sum = 0;
    std::int32_t d32Sum = 0;
    std::int32_t d33Sum = 0;
    std::int32_t d39Sum = 0;
    std::int32_t d40DayTotal = 0;
    std::int32_t d41DayTotal = 0;
    std::int32_t emptyFeeCount = 0; // counted cases without a dispensing-fee code
    std::int32_t excludedCases = 0; // of the current read
    std::array<std::int32_t, 31> casesByDay{};
    std::array<std::int32_t, 31> d40ByDay{};
    std::array<std::int32_t, 31> d41ByDay{};
    std::array<tDrData, 10> doctors{};
    std::array<tPrData, 6> pharmacists{};
    std::array<QByteArray, 40> t{}; // header texts t1 to t40 at index 0 to 39

    const QByteArray& claimMonth() const { return t[2]; }    // t3
    const QByteArray& claimedCases() const { return t[36]; } // t37, as read

    // At the start of every read that passed the header test.
    void prepare();
    // One counted case. Appends its d3 to d3List (not for type "08"). A field used as a number
    // that is no whole number raises "'%s' is not a valid integer value"; what was added before
    // it stays. A dispensing-fee code of no group shows "藥費錯誤" through boxes.plainBox.
    void tally(const CaseFields& d, QList<QByteArray>& d3List, Dialogs& boxes);
    // As above; the d3 appended is a view into d[2], which the caller keeps until finish.
    void tally(const CaseValues& d, std::vector<QByteArrayView>& d3List, Dialogs& boxes);
    // After the last case of a read that saw a complete case.
    void finish(QList<QByteArray>& d3List);
    void finish(std::vector<QByteArrayView>& d3List);
};

} // namespace taly

#pragma once

#include "core/casetypes.h"
#include "core/conditions.h"
#include "core/errors.h"
#include "core/host.h"
#include "core/indicatortable.h"
#include "fuzz/targets.h"

#include <QByteArray>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace taly::fuzz {

// A window that answers nothing and only keeps the progress bar's arithmetic.
class QuietHost : public Host {
  public:
    ProgressState progress;
    int boxes = 0;
    void errorBox(const QByteArray&) override { ++boxes; }
    void informationBox(const QByteArray&) override { ++boxes; }
    bool confirmBox(const QByteArray&) override {
        ++boxes;
        return false;
    }
    void confirmationBox(const QByteArray&) override { ++boxes; }
    void plainBox(const QByteArray&) override { ++boxes; }
    void setLabel(Label, const QByteArray&) override {}
    void setProgressPosition(int p) override { progress.setPosition(p); }
    void setProgressMaximum(int m) override { progress.setMaximum(m); }
    void stepProgress() override { progress.stepIt(); }
    void stepProgressBy(int d) override { progress.stepBy(d); }
    void showStatus(const QByteArray&) override {}
    void hideStatus() override {}
    void processEvents() override {}
    bool quitRequested() const override { return false; }
    void waitForProcess(QProcess&) override {} // the readers start no process
    void setBusy(bool) override {}
};

// Conditions that the counting can reach: codes in one row, in two rows, and a row index beyond
// the table, as a failed save can leave.
struct Window {
    IndicatorTable table;
    CodeIndex index;
    CaseTypeList excluded;
    QuietHost host;

    Window() {
        excluded.fill();
        for (const char* caption : {"23401C", "53010C", "23401C,A", "1"})
            table.append({QByteArray(caption), QByteArray(), QByteArray("0"), QByteArray("00.00%")});
        add("23401C", {0, 2});
        add("53010C", {1});
        add("A", {2});
        add("1", {3, 7});
        add("B", {});
    }
    void add(const char* code, tIntArray rows) {
        auto g = std::make_unique<TgroupNo>();
        g->rows = std::move(rows);
        index.append(QByteArray(code), std::move(g));
    }

    // After a read: counts are whole numbers of at least 0 and every percentage has its form.
    void check() const {
        for (int r = 0; r < table.size(); ++r) {
            bool ok = false;
            const long long n = table.count(r).toLongLong(&ok);
            if (!ok || n < 0) fail("a count cell that is no count");
            if (!table.percent(r).endsWith('%')) fail("a percentage cell without %");
            if (n == 0 && table.percent(r) != "00.00%") fail("a row without count that shows a percentage");
        }
    }
};

// The texts a read may raise.
inline void checkError(const Error& e) {
    const QByteArray& m = e.message();
    if (m == "Floating point division by zero" || m == "File not found" || m == "File access denied" ||
        m == "Disk read error")
        return;
    if (m.startsWith('\'') && m.endsWith("' is not a valid integer value")) return;
    std::fprintf(stderr, "unexpected error text: %s\n", m.constData());
    fail("unexpected error text");
}

// One folder for the whole run: creating one per input would cost more than the read.
inline QTemporaryDir& scratch() {
    static QTemporaryDir dir;
    if (!dir.isValid()) fail("no temporary folder");
    return dir;
}

} // namespace taly::fuzz

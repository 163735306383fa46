/*
 * Writes the fuzz input to a claim file and reads it twice over by two routes, with the default
 * chunk size and with a small one taken from the input. Each route keeps its own window and record
 * across both passes, so state left by the first pass feeds the second. After each pass the error
 * text, the boxes, the progress, the table and the record must agree between the routes.
 */
#include "claims/anamonth.h"
#include "claims/claimset10.h"
#include "claims/xmlclaim.h"
#include "fuzz/fuzzsupport.h"

#include <QFile>

namespace taly::fuzz {

int xmlClaim(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    CountOptions options;
    options.unuseDT05 = data[0] & 1;
    options.noC1 = data[0] & 2;
    const QByteArray bytes(reinterpret_cast<const char*>(data + 1), static_cast<qsizetype>(size - 1));
    const QString path = scratch().filePath(QStringLiteral("claim.xml"));
    {
        // The block closes the file before the reads, so no bytes are still waiting in its buffer.
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
            fail("cannot write the claim file");
    }

    // The file read in one chunk, and in chunks of 1 to 64 bytes: the same counts, record and boxes.
    const qint64 chunk = 1 + (data[0] >> 2);
    Window window, chunked;
    tanaMonth record, chunkedRecord;
    // Twice: the second read starts from what the first left in the record and the table.
    for (int read = 0; read < 2; ++read) {
        // Declared inside the loop so that an error of the first pass is not compared again in the
        // second.
        QByteArray error, chunkedError;
        try {
            ReadXmlClaim(path, record, options, window.excluded, window.index, window.table, window.host);
        } catch (const Error& e) {
            checkError(e);
            error = e.message();
        }
        try {
            ReadXmlClaim(path, chunkedRecord, options, chunked.excluded, chunked.index, chunked.table,
                         chunked.host, chunk);
        } catch (const Error& e) {
            // This text needs no checkError of its own, since it must equal the one already
            // checked.
            chunkedError = e.message();
        }
        // Runs after a failed read too, so an error must also leave a well-formed table.
        window.check();
        if (record.excludedCases < 0) fail("negative excluded count");
        if (chunkedError != error || chunked.host.boxes != window.host.boxes ||
            chunked.host.progress.position != window.host.progress.position)
            fail("a read in chunks ends otherwise");
        for (int r = 0; r < window.table.size(); ++r)
            if (chunked.table.count(r) != window.table.count(r) ||
                chunked.table.percent(r) != window.table.percent(r))
                fail("a read in chunks counts otherwise");
        if (chunkedRecord.t != record.t || chunkedRecord.distinctD3 != record.distinctD3 ||
            chunkedRecord.excludedCases != record.excludedCases ||
            chunkedRecord.dayCaseTotal != record.dayCaseTotal || chunkedRecord.d39Sum != record.d39Sum ||
            chunkedRecord.casesByDay != record.casesByDay)
            fail("a read in chunks fills the record otherwise");
    }
    return 0;
}

} // namespace taly::fuzz

#include "tests/support/recordinghost.h"

#include "core/text.h"

namespace taly::test {

QString RecordingHost::Box::utf8() const { return text::fromBig5(text); }

QStringList RecordingHost::boxTexts() const {
    QStringList r;
    for (const Box& b : boxes) r.append(b.utf8());
    return r;
}

} // namespace taly::test

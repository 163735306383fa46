#include "locate/extractionbound.h"

#include "core/text.h"

#include <QDir>
#include <QStorageInfo>

#include <algorithm>

namespace taly {

namespace {

// Claim months are far below this; a larger archive is a damaged or a hostile one.
constexpr quint64 kMaxExtracted = quint64(4) << 30;
// Free space that an extraction leaves on its volume: a twentieth of the volume, within these.
constexpr qint64 kMinMargin = qint64(8) << 20;
constexpr qint64 kMaxMargin = qint64(1) << 30;

} // namespace

void RefuseUnlessRoomFor(const QList<quint64>& sizes, const QString& folder, const QString& archivePath) {
    quint64 total = 0;
    for (const quint64 size : sizes) {
        if (size > kMaxExtracted - total)
            throw ExtractionRefused(text::big5("壓縮檔內的檔案解壓縮後合計超過4GB,不予解壓縮:") +
                                    text::pathForMessage(archivePath));
        total += size;
    }
    const QStorageInfo volume(folder);
    const qint64 available = volume.bytesAvailable();
    if (volume.isValid() && available >= 0) {
        const qint64 margin = std::clamp<qint64>(volume.bytesTotal() / 20, kMinMargin, kMaxMargin);
        if (static_cast<qint64>(total) > available - margin) {
            const auto mb = [](qint64 bytes) {
                return QByteArray::number((std::max<qint64>(bytes, 0) + (1 << 20) - 1) >> 20);
            };
            throw ExtractionRefused(text::big5("磁碟空間不足,不予解壓縮(需要") +
                                    mb(static_cast<qint64>(total) + margin) + text::big5(" MB,可用") +
                                    mb(available) + text::big5(" MB):") + text::pathForMessage(archivePath));
        }
    }
}

} // namespace taly

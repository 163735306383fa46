#pragma once

#include <QByteArray>
#include <QFileDevice>
#include <QString>

#include <memory>
#include <optional>

class QFile;
class QIODevice;

namespace taly {

// Whole-file access for files that must never be left short or torn (the settings file).

enum class FileRead {
    Read,    // bytes hold the whole file
    Missing, // no file of that name
    Failed,  // a file is there but could not be read: no permission, not a regular file, a read error
};
FileRead readWholeFile(const QString& path, QByteArray& bytes);

// Writes bytes into a new file beside path and renames it over path, only once every byte has
// been written, flushed and synced to the disk. On any failure path is left as it was and the
// new file is removed; false then, with the system's reason in why. A symbolic link is
// followed: its target is replaced. The new file has permissions when given, else the old
// file's (the usual ones for a first file).
bool replaceWholeFile(const QString& path, const QByteArray& bytes, QString* why = nullptr,
                      std::optional<QFileDevice::Permissions> permissions = std::nullopt);

// Removes new files that a replace of path left behind when its process was killed midway. Only
// for a caller that knows no replace of path is running (it holds the file's lock).
void removeLeftoverReplacements(const QString& path);

// Seam for tests: lets one step of the two functions above fail as a full or failing disk
// would make it fail. One seam at a time, for the whole process; null removes it.
class StorageSeam {
  public:
    enum class Step { Read, Flush, Sync, Rename };
    virtual ~StorageSeam() = default;
    // The device the new file's bytes go through; null writes to the file itself.
    virtual std::unique_ptr<QIODevice> writeDevice(QFile& file);
    virtual bool fails(Step step, const QString& path);
};
void setStorageSeam(StorageSeam* seam);

} // namespace taly

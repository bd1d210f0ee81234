#include "platform/atomic_file.h"

#include <QFile>
#include <QSaveFile>
#include <QString>
#include <fcntl.h>
#include <unistd.h>

namespace {

// QSaveFile flushes the new content to disk before it renames, but not the directory that holds
// the new name; without this a crash can still bring back the old directory entry.
void syncDirectory(const std::filesystem::path& directory) {
    const int fd =
        ::open(directory.empty() ? "." : directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// Qt names each permission by its own bits: the owner's twice (as owner and as user).
QFileDevice::Permissions qtPermissions(std::filesystem::perms perms) {
    using P = std::filesystem::perms;
    const auto has = [perms](P bit) { return (perms & bit) != P::none; };
    QFileDevice::Permissions result;
    result.setFlag(QFileDevice::ReadOwner, has(P::owner_read));
    result.setFlag(QFileDevice::ReadUser, has(P::owner_read));
    result.setFlag(QFileDevice::WriteOwner, has(P::owner_write));
    result.setFlag(QFileDevice::WriteUser, has(P::owner_write));
    result.setFlag(QFileDevice::ExeOwner, has(P::owner_exec));
    result.setFlag(QFileDevice::ExeUser, has(P::owner_exec));
    result.setFlag(QFileDevice::ReadGroup, has(P::group_read));
    result.setFlag(QFileDevice::WriteGroup, has(P::group_write));
    result.setFlag(QFileDevice::ExeGroup, has(P::group_exec));
    result.setFlag(QFileDevice::ReadOther, has(P::others_read));
    result.setFlag(QFileDevice::WriteOther, has(P::others_write));
    result.setFlag(QFileDevice::ExeOther, has(P::others_exec));
    return result;
}

// Where the rename happens: the directory of the link's target for a symbolic link.
std::filesystem::path directoryOf(const std::filesystem::path& file) {
    std::error_code error;
    if (std::filesystem::is_symlink(file, error)) {
        const std::filesystem::path target = std::filesystem::canonical(file, error);
        if (!error) {
            return target.parent_path();
        }
    }
    return std::filesystem::absolute(file, error).parent_path();
}

} // namespace

bool writeFileAtomically(const std::filesystem::path& file, std::string_view content,
                         std::filesystem::perms newFilePermissions) {
    const QString name = QString::fromStdString(file.string());
    const bool existed = QFile::exists(name);
    // QSaveFile writes a temporary file beside the target (the link's target for a symbolic
    // link), copies an existing file's permissions to it, syncs it and renames it over the target.
    // Writing straight into the file would lose the old one on a failure, so that is never done.
    QSaveFile saved(name);
    saved.setDirectWriteFallback(false);
    if (!saved.open(QIODevice::WriteOnly)) {
        return false;
    }
    if (!existed && newFilePermissions != std::filesystem::perms::unknown &&
        !saved.setPermissions(qtPermissions(newFilePermissions))) {
        saved.cancelWriting();
        return false;
    }
    if (saved.write(content.data(), static_cast<qint64>(content.size())) !=
            static_cast<qint64>(content.size()) ||
        !saved.commit()) {
        return false;
    }
    syncDirectory(directoryOf(file));
    return true;
}

/*
 * Creates missing parents first, recursing up to the root, where the parent path equals the
 * folder's own. Folders that already exist keep their permissions.
 */
#include "owner_only_folder.h"

#include <QDir>
#include <QFileInfo>

bool makeOwnerOnlyFolder(const QString &folder)
{
    const QFileInfo info(folder);
    if (info.exists())
        return info.isDir();
    const QString parent = info.absolutePath();
    if (parent == info.absoluteFilePath() || !makeOwnerOnlyFolder(parent))
        return false;
    return QDir().mkdir(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner) ||
           QFileInfo(folder).isDir();
}

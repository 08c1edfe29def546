/*
 * Finds files by wildcard, hashes a file's contents with Qt and creates folders, reporting file
 * system errors as a shorter list, empty text or false.
 */
#include "common/FileHelpers.h"

#include <QCryptographicHash>
#include <QFile>

#include <filesystem>
#include <fnmatch.h>
#include <system_error>

namespace zyn {

namespace fs = std::filesystem;

std::vector<std::string> listFiles(const std::string& folder, const std::string& filter)
{
    std::vector<std::string> files;
    if (folder.empty() || filter.empty())
        return files;
    std::error_code ec;
    fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
    // An error while iterating ends the walk, and the files found so far are returned.
    for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        std::error_code typeEc;
        if (it->is_directory(typeEc) || !it->is_regular_file(typeEc))
            continue;
        const std::string name = it->path().filename().string();
        if (fnmatch(filter.c_str(), name.c_str(), 0) == 0)
            files.push_back(it->path().string());
    }
    return files;
}

std::string fileMd5(const std::string& path)
{
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash hash(QCryptographicHash::Md5);
    char buf[64 * 1024];
    for (;;) {
        const qint64 n = file.read(buf, sizeof buf);
        // A read error gives empty text, so the digest of a partly read file is never returned.
        if (n < 0)
            return {};
        if (n == 0)
            break;
        hash.addData(QByteArrayView(buf, n));
    }
    return hash.result().toHex().toStdString();
}

bool ensureDir(const std::string& folder)
{
    if (folder.empty())
        return false;
    std::error_code ec;
    if (fs::is_directory(folder, ec))
        return true;
    fs::create_directories(folder, ec);
    // Checked again because create_directories also returns false when another process made the
    // folder meanwhile.
    return fs::is_directory(folder, ec);
}

} // namespace zyn

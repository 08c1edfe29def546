#pragma once

#include <string>
#include <vector>

namespace zyn {

// The files (not folders) under `folder` and all its subfolders whose names match the wildcard
// `filter` ("*.bin", "fw_??.img"); full paths. Symbolic links to folders are not followed. An
// empty folder or filter gives an empty list.
std::vector<std::string> listFiles(const std::string& folder, const std::string& filter);

// The lower-case hexadecimal MD5 digest of the file's contents; empty text when it cannot be
// opened.
std::string fileMd5(const std::string& path);

// True when the folder exists or could be created with its missing parents.
bool ensureDir(const std::string& folder);

} // namespace zyn

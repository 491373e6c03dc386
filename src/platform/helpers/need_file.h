// need_file.h — provisioning of helper files (components, drivers, data files) by version and download.
// A downloaded file is accepted only when its SHA-256 matches the value the server or a manifest gives;
// archive entries that would land outside the target folder are refused; nothing downloaded is run.
#pragma once

#include <QString>

#include <functional>

enum TFileCheckResult : quint8 { fcrExists = 1, fcrDownloaded = 2 };
using TFileCheckResults = quint8;

// Shows a download's hint to the user (title "下载文件"); empty means no display.
using TNeedFileProgress = std::function<void(const QString &title, const QString &hint)>;

struct TFileManifest {
    QString Version;
    QString Sha256;  // upper-case hex
};

// Makes sure fileName exists in at least version. The version of a file is that of its sidecar manifest
// (fileName + ".manifest.json": {"version": "a.b.c.d", "sha256": "..."}), counted only while the file's
// SHA-256 still matches it; without one a file is good only when version is empty. Otherwise url is
// fetched; the reply must have the SHA-256 sha256 (hex). A ZIP reply is unpacked into fileName's folder,
// other replies become fileName; files replaced are kept with ".old" appended. Raises EShopException
// on an HTTP failure (−1000 − status), a hash mismatch, a damaged or unsafe archive, or a file error.
TFileCheckResults NeedFile(const QString &fileName, const QString &version, const QString &url,
                           const QString &sha256, const std::function<void()> &afterDownload = {},
                           const TNeedFileProgress &progress = {});

// Dot-separated integer comparison from the left; a file whose text ends first is older.
bool VersionAtLeast(const QString &fileVersion, const QString &wanted);
bool ReadFileManifest(const QString &fileName, TFileManifest &manifest);
bool WriteFileManifest(const QString &fileName, const TFileManifest &manifest);
// An archive entry name that stays inside its folder: relative, no ".." part, no drive.
bool IsSafeArchiveEntry(const QString &name);
// "X" → "X.old", replacing an older one. False when the rename fails.
bool MoveAside(const QString &fileName);

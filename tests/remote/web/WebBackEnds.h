#pragma once
// Connected WebDAV and HTTP back-ends for the tests, and small helpers to
// move bytes through them.
#include "platform/FileDevice.h"
#include "remote/http/SyncFTP_CIShttpDM.h"
#include "remote/webdav/SyncFTP_CISWebDAVDM.h"

#include <QBuffer>
#include <map>
#include <memory>

namespace webtest {

template <typename BackEnd>
std::unique_ptr<BackEnd> Connect(const QString& Scheme, const QString& Host, const QString& Path,
                                 TInternetProtocolSettings Settings = {},
                                 const QString& User = QStringLiteral("tuser"),
                                 const QString& Password = QStringLiteral("tpass")) {
    auto b = std::make_unique<BackEnd>();
    if (Settings.Protocol == 0) Settings.Protocol = std::is_same_v<BackEnd, TdmCIShttp> ? 7 : 4;
    b->FTPSetConnection(Scheme, Host, User, Password, Path, 20000, Settings, false);
    b->FTPConnect(20000, true);
    return b;
}

inline void PutBytes(TdmSyncFTP_Base& B, const QString& Name, const QByteArray& Data) {
    QByteArray copy = Data;
    QBuffer source(&copy);
    source.open(QIODevice::ReadOnly);
    B.FTPPut(source, nullptr, Name, Data.size(), 0);
}

inline QByteArray GetBytes(TdmSyncFTP_Base& B, const QString& Name) {
    QByteArray data;
    QBuffer sink(&data);
    sink.open(QIODevice::WriteOnly);
    B.FTPGet(Name, sink, false);
    return data;
}

// The entries of Folder by name.
inline std::map<QString, TRemoteListItem> ListFolder(TdmSyncFTP_Base& B, const QString& Folder) {
    B.FTPChangeDirectory(Folder);
    B.CurrentFolder = Folder;
    B.FTPListDirectory(QString(), true, true);
    std::map<QString, TRemoteListItem> r;
    if (TRemoteListing* l = B.FTPDirectoryListing())
        for (const TRemoteListItem& i : l->Items)
            r[i.FileName] = i;
    return r;
}

// Bytes that differ from their neighbours' all along, so that a piece
// written at the wrong offset shows.
inline QByteArray PatternedBytes(qint64 Size) {
    QByteArray b(Size, Qt::Uninitialized);
    for (qint64 i = 0; i < Size; ++i)
        b[i] = char((quint64(i) * 2654435761u) >> 13);
    return b;
}

inline QByteArray ReadLocal(const QString& Path) {
    platform::FileDevice f;
    return f.openFile(Path, platform::FileDevice::Mode::Read) ? f.readAll() : QByteArray("<missing>");
}

} // namespace webtest
